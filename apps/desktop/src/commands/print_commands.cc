/*
 * Guards the platform's print calls against a shell that has no print system. The null check comes
 * first in each command because env.printing is dereferenced right after it.
 */
#include "dv/desktop/commands/print_commands.h"

#include "dv/platform/print_commands.h"

namespace dv::desktop {
namespace {

// A shell built without printing behaves like one without a window.
ApiError no_print_system(bool pdf) {
  // With pdf true the no-window text follows a prefix saying the PDF could not be created;
  // otherwise it stands alone.
  return ApiError::internal(pdf ? std::string("Could not create the PDF: ") + platform::kNoWindow
                                : std::string(platform::kNoWindow));
}

}  // namespace

Result<std::vector<platform::PrinterInfo>> list_printers(const CommandEnv& env) {
  // No print system means an empty list here, not an error as in the other commands.
  if (env.printing == nullptr) return std::vector<platform::PrinterInfo>{};
  return platform::run_list_printers(*env.printing);
}

// Width and height may each be absent, while save_pdf needs both.
Result<void> print_to(const CommandEnv& env, std::string printer, std::optional<double> width_mm,
                      std::optional<double> height_mm) {
  if (env.printing == nullptr) return std::unexpected(no_print_system(false));
  return platform::run_print_to(*env.printing, platform::real_print_timer(), printer, width_mm, height_mm);
}

Result<bool> save_pdf(const CommandEnv& env, std::string path, double width_mm, double height_mm) {
  if (env.printing == nullptr) return std::unexpected(no_print_system(true));
  return platform::run_save_pdf(*env.printing, platform::real_print_timer(), env.managed.own_folders, path, width_mm,
                               height_mm);
}

Result<void> print_page(const CommandEnv& env) {
  if (env.printing == nullptr) return std::unexpected(no_print_system(false));
  return platform::run_print_page(*env.printing);
}

}  // namespace dv::desktop
