/*
 * Turns the JSON arguments of the two dialog commands into a DialogRequest, and the chosen paths
 * back into a JSON answer. parse_dialog_request checks the outer shape itself and leaves the
 * members of `options` to Reader, whose methods return either a value or a complete rejection text
 * naming the command. No state is kept between calls.
 */
#include "dialog_request.h"

#include "dv/core/json/reader.h"
#include "dv/core/json/writer.h"

namespace dv::platform {
namespace {

using json::Value;

struct Reader {
  std::string_view command;

  std::string fail(std::string_view reason) const {
    return "invalid args `options` for command `" + std::string(command) + "`: " + std::string(reason);
  }

  Result<std::string, std::string> text(const Value& options, std::string_view key) const {
    // An absent key and an explicit null both give empty text; a value of another type is refused,
    // not converted.
    const Value* v = options.find(key);
    if (v == nullptr || v->is_null()) return std::string();
    if (!v->is_string()) return std::unexpected(fail("`" + std::string(key) + "` must be text"));
    return v->as_string();
  }

  Result<bool, std::string> flag(const Value& options, std::string_view key) const {
    const Value* v = options.find(key);
    if (v == nullptr || v->is_null()) return false;
    if (v->type() != Value::Type::Bool) return std::unexpected(fail("`" + std::string(key) + "` must be true or false"));
    return v->as_bool();
  }

  Result<std::vector<DialogFilter>, std::string> filters(const Value& options) const {
    std::vector<DialogFilter> out;
    const Value* v = options.find("filters");
    if (v == nullptr || v->is_null()) return out;
    const std::string bad = fail("`filters` must be a list of {name, extensions}");
    if (!v->is_array()) return std::unexpected(bad);
    for (const Value& f : v->as_array()) {
      const Value* name = f.find("name");
      const Value* extensions = f.find("extensions");
      if (name == nullptr || !name->is_string() || extensions == nullptr || !extensions->is_array()) {
        return std::unexpected(bad);
      }
      DialogFilter filter{name->as_string(), {}};
      for (const Value& e : extensions->as_array()) {
        if (!e.is_string()) return std::unexpected(bad);
        std::string_view ext = e.as_string();
        // One leading dot is dropped: ".png" becomes "png" and "..gz" becomes ".gz". An extension
        // of "" or "." ends up empty and is left out, though its filter stays.
        if (ext.starts_with('.')) ext.remove_prefix(1);
        if (!ext.empty()) filter.extensions.emplace_back(ext);
      }
      out.push_back(std::move(filter));
    }
    return out;
  }
};

}  // namespace

bool is_dialog_command(std::string_view command) { return command == kDialogOpen || command == kDialogSave; }

Result<DialogRequest, std::string> parse_dialog_request(std::string_view command, std::string_view args_json) {
  const Reader r{command};
  // Arguments that do not parse get the same text as arguments without `options`.
  const std::string missing = "invalid args `options` for command `" + std::string(command) + "`: command " +
                              std::string(command) + " missing required key options";
  auto args = json::parse(args_json);
  if (!args) return std::unexpected(missing);
  const Value* options = args->find("options");
  if (options == nullptr) return std::unexpected(missing);
  if (!options->is_object()) return std::unexpected(r.fail("`options` must be an object"));

  DialogRequest request;
  request.save = command == kDialogSave;
  request.title = DV_TRY(r.text(*options, "title"));
  request.default_path = DV_TRY(r.text(*options, "defaultPath"));
  request.filters = DV_TRY(r.filters(*options));
  // For a save request both flags stay false and are not looked at, so a wrong type in them is no
  // error there.
  if (!request.save) {
    request.directory = DV_TRY(r.flag(*options, "directory"));
    request.multiple = DV_TRY(r.flag(*options, "multiple"));
  }
  return request;
}

// No paths means null even when `multiple` is set, and one path with `multiple` still gives an
// array of one. Without `multiple` only the first path is used.
std::string dialog_answer_json(const std::vector<std::string>& paths, bool multiple) {
  json::Writer w;
  if (paths.empty()) {
    w.null();
  } else if (multiple) {
    w.value(paths);
  } else {
    w.string(paths.front());
  }
  return w.take();
}

}  // namespace dv::platform
