// Identifiers and fixed texts of kitbinder's windows.
#pragma once

namespace kitbinder {

// Dialog results.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;

// System commands; the low four bits of a command are the system's own and are ignored.
constexpr unsigned IDM_ABOUTBOX = 0x0010;
constexpr unsigned SC_CLOSE = 0xF060;

// The progress dialog's caption, also the caption of every box it shows.
constexpr char kSetupCaption[] = "Setup";

constexpr char kAboutCaption[] = "About kitbinder";
constexpr char kAboutText[] = "kitbinder Version 1.0";

}  // namespace kitbinder
