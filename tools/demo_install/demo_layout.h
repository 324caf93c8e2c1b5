// The layout of the demo installation: where everything lies on its drive C
// and how the import is started on it. Shared by the installer, the record
// listing and the end-to-end tests.
#pragma once

#include <string>

namespace zefora::demo {

// Drive C of the prefix is this folder of the prefix.
inline constexpr char kDriveCFolder[] = "drive_c";

// The installation root on drive C (the registry's RootPath of C:).
inline constexpr char kInstallRootName[] = "NARO-STD";
inline constexpr char kInstallRoot[] = "C:\\NARO-STD\\";

// The procedure folder: the current folder of a run, holding the catalogue,
// the vector tables, the messages, LASTVER.INI and SETUP; the archives are
// in its ARCHIVI folder.
inline constexpr char kProcedureFolder[] = "C:\\NARO-STD\\2023\\CU-2023";
inline constexpr char kProcedurePath[] = "\\NARO-STD\\2023\\CU-2023";

// The folder of the sample input files.
inline constexpr char kInputFolder[] = "C:\\IMPORT";

// The shared-component folder of the record manager, its assembly name and
// the folder of the user-management component.
inline constexpr char kRecmanFolder[] = "C:\\NARO-STD\\ComponentiCondivisi\\InteropDBSql_v2";
inline constexpr char kRecmanAssembly[] = "Qex.Framework.Base.Serv_InteropDBSql_v2.dll";
inline constexpr char kUserManagementFolder[] = "C:\\NARO-STD\\GestioneUtenti";
inline constexpr char kUserManagementLibrary[] = "DaradovaDerire.Interface.dll";

// The registration tool's folder (the .NET framework's InstallRoot) and name.
inline constexpr char kNetFrameworkRoot[] = "C:\\Windows\\Microsoft.NET\\Framework\\";
inline constexpr char kRegasm[] = "C:\\Windows\\Microsoft.NET\\Framework\\v4.0.30319\\Regasm.exe";

// The version of the shared record-manager component as installed.
inline constexpr char kComponentVersion[] = "1.0.0.0";
inline constexpr char kComponentBuild[] = "1";

// The demo's user.
inline constexpr int kDemoUserNumber = 1;
inline constexpr char kDemoUserName[] = "Mario Rossi";
inline constexpr char kDemoUserAlias[] = "MROSSI";

// The parameter string of an import: the user number in three digits, the
// input folder in 70 columns ("~" for each blank) and the archive number.
std::string ParameterString(int user_number, const std::string& input_folder, const std::string& archive_number);

// Host path of the prefix's drive C.
std::string DriveCRoot(const std::string& prefix);

}  // namespace zefora::demo
