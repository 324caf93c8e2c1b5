// HostForm: the per-form state of the run, in place of the hidden host form
// FrmRidotto and its placeholder control UsrFittizio of the suite's
// interactive programs.
//
// The record-saving layer keeps the state of the current operation (buffer
// state, the operation's tables) in the form-properties object of the
// current form. This program has no window: the state is the plain ClsFrm
// object held here, which every module of the run is handed. Loading the
// form (before the import run) starts it fresh; unloading it (after the
// run) releases what it holds. The object itself stays at one address for
// the life of the run context, so the modules may keep a pointer to it.
#pragma once

#include "keys/cls_frm.h"

namespace zefora {

class HostForm {
 public:
  // Loading FrmRidotto: a fresh form-properties object (ClsForm of
  // UsrFittizio).
  void Load() {
    cls_form_ = ClsFrm();
    loaded_ = true;
  }
  // Unloading it: Termina of UsrFittizio releases the object's state.
  void Unload() {
    cls_form_ = ClsFrm();
    loaded_ = false;
  }

  bool loaded() const { return loaded_; }
  // The operation state of the current form (MyForm's ClsForm).
  ClsFrm* MyForm() { return &cls_form_; }

 private:
  ClsFrm cls_form_;
  bool loaded_ = false;
};

}  // namespace zefora
