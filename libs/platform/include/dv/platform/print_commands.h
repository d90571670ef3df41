#pragma once
// The bodies of the four printing commands, over a print back end and a
// timer. They take no state and write no log; every error is Internal.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "dv/core/api_error.h"
#include "dv/core/result.h"
#include "dv/platform/print_backend.h"
#include "dv/platform/print_timer.h"
#include "dv/platform/save_target.h"

namespace dv::platform {

// How long the commands wait.
inline constexpr std::int64_t kPrintAnswerMs = 60'000;  // print_to: the job's answer
inline constexpr std::int64_t kPdfStartMs = 10'000;     // save_pdf: the job's start
inline constexpr std::int64_t kPdfPollMs = 150;         // save_pdf: between two looks at the file
inline constexpr int kPdfPolls = 100;

// Paper sides the commands accept, in millimetres: a zero, negative or
// absurd size would reach the print system as a page it cannot lay out.
inline constexpr double kPaperMinMm = 10;
inline constexpr double kPaperMaxMm = 1000;

inline constexpr char kPrinterDidNotAnswer[] = "The printer did not answer";
inline constexpr char kPdfDidNotStart[] = "PDF didn't start";
inline constexpr char kPdfNotWritten[] = "The PDF was not written — try Print → Save as PDF";

// The printers, in the print system's order.
std::vector<PrinterInfo> run_list_printers(PrintBackend& backend);

// Prints the page on the named printer; the paper size only when both sides
// are given.
Result<void> run_print_to(PrintBackend& backend, const PrintTimer& timer, const std::string& printer,
                          std::optional<double> width_mm, std::optional<double> height_mm);

// Writes the page into the PDF file at path: into a temporary file beside it
// first, moved into place once the print system has finished and the file's
// size holds still. An existing file is replaced only then; a failed job
// leaves it as it was.
// The path is checked first (pdf_target), before any job starts.
Result<bool> run_save_pdf(PrintBackend& backend, const PrintTimer& timer, const OwnFolders& own,
                          const std::string& path, double width_mm, double height_mm);

// Opens the system print dialog for the page.
Result<void> run_print_page(PrintBackend& backend);

// The file save_pdf writes, or why it is refused: a target the path guard
// accepts (check_save_target) whose name ends ".pdf" in any case. The path
// comes from the page: checked first, it can neither point the write at the
// program's own files or through a link at another file, nor keep the
// caller waiting for a job that cannot succeed.
Result<std::filesystem::path, std::string> pdf_target(const std::string& path, const OwnFolders& own);

}  // namespace dv::platform
