/*
 * Wires record access and the lock files to each other. Record access gets hooks that form keys
 * and lock or unlock through the lock files. The lock files get a context that reads the current
 * table, the catalogue and the access state. Every pointer passed in is captured, so each object
 * must outlive access and lock_files.
 */
#include "keys/lock_wiring.h"

#include <string>

#include "archive/text_to_number.h"

namespace zefora {

void ConnectRecordLocks(RecordAccess* access, KeyFormation* keys, LockFiles* lock_files, Catalogue* catalogue,
                        CurrentTable* current) {
  RecordAccessHooks& hooks = access->hooks();
  hooks.FormKey = [keys](int16_t key_number) { return keys->FormKey(key_number); };
  hooks.LockOperation = [lock_files](const std::string& lock_key, int32_t program_key, int32_t proc_anno,
                                     const std::string& archive_number) {
    return lock_files->LockOperation(lock_key, program_key, proc_anno, archive_number);
  };
  hooks.UnlockOperation = [lock_files](const std::string& lock_key, int32_t program_key, int32_t proc_anno,
                                       const std::string& archive_number) {
    return lock_files->UnlockOperation(lock_key, program_key, proc_anno, archive_number);
  };

  LockFileContext& context = lock_files->context();
  context.current_table = [current] { return current->TabCorrente; };
  context.locks_declaration = [catalogue](int16_t table) {
    const std::vector<DesTab>& tree = catalogue->data().g_aTree;
    // Zero, negative or out-of-range table numbers, and an empty ID_RACC, answer false before any
    // conversion.
    if (table <= 0 || static_cast<size_t>(table) >= tree.size()) return false;
    const std::string& racc = tree[static_cast<size_t>(table)].ID_RACC;
    return !racc.empty() && TextToNumber(racc) == 1;
  };
  context.location_code = [catalogue](int16_t table) {
    const std::vector<DesTab>& tree = catalogue->data().g_aTree;
    const std::vector<DesFile>& files = catalogue->data().g_aDesFile;
    // An empty path comes back when the table or its file number falls outside the catalogue's
    // arrays.
    if (table <= 0 || static_cast<size_t>(table) >= tree.size()) return std::string();
    int16_t file = tree[static_cast<size_t>(table)].FILE;
    if (file <= 0 || static_cast<size_t>(file) >= files.size()) return std::string();
    return files[static_cast<size_t>(file)].PATH;
  };
  // Both are read at each call, so a later change of archive number or NoMsgLock is seen.
  context.working_archive_number = [access] { return access->GetSysNumArc(); };
  context.no_msg_lock = [access] { return access->state().NoMsgLock; };
}

}  // namespace zefora
