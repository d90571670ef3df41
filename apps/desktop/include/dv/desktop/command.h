#pragma once
// One command of the table and the frame every handler runs in:
//   1. decode the named arguments in order; the first failure answers the
//      plain text "invalid args `key` for command `name`: reason" and
//      nothing else runs;
//   2. answer the boot error when boot failed (commands that take the state);
//   3. run the body;
//   4. log an Internal error under the command's name;
//   5. answer: the value as JSON, or the ApiError object as the rejection.
//
// A row is built from the body alone; the argument types come from the
// body's parameters and the keys are listed beside it, in decoding order:
//
//   state_command("cancel_order", cancel_order, "token", "id", "version", "reason")
//
// with Result<Order> cancel_order(AppState&, std::string token, Uuid id,
// std::int64_t version, std::string reason). Optional arguments are
// std::optional<T>; records are any type with a json::Decode.
#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "dv/core/api_error.h"
#include "dv/core/json/decode.h"
#include "dv/core/json/core_types.h"
#include "dv/core/json/value.h"
#include "dv/core/json/writer.h"
#include "dv/core/result.h"
#include "dv/desktop/command_args.h"
#include "dv/desktop/managed_state.h"
#include "dv/platform/app_log.h"
#include "dv/platform/opener.h"
#include "dv/platform/print_backend.h"
#include "dv/platform/shell.h"

namespace dv::desktop {

// What the bridge delivered as the argument payload.
struct Payload {
  json::Value json;        // normally the argument object
  bool raw_bytes = false;  // a raw-bytes body, which no command takes
};

// The one answer of a request: ok resolves with json, !ok rejects with it.
struct Answer {
  bool ok;
  std::string json;
};

// Marks a body that never answers (the restart).
struct NoAnswer {};

// JSON text that a body has already written.
struct JsonText {
  std::string text;
};

// What a handler can reach besides its arguments.
struct CommandEnv {
  const ManagedState& managed;
  platform::Shell& shell;
  const platform::Opener& opener;
  // The shell's printing; none answers the printing commands as a shell
  // without a window would.
  platform::PrintBackend* printing = nullptr;
};

using Handler = std::function<std::optional<Answer>(const CommandEnv&, std::string_view name, const Payload&)>;

// One named argument as the frame decodes it: its key and, for a JSON value,
// the reason the frame would refuse it (none when the value is readable).
struct ArgSpec {
  std::string_view key;
  std::function<std::optional<std::string>(const json::Value&)> refusal;
};

struct CommandRow {
  std::string_view name;
  Handler run;
  bool synchronous = false;  // runs on the delivering thread (client_log, print_page)
  std::vector<ArgSpec> args;  // in decoding order
};

namespace frame {

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

// Reads one named argument into out; the reason when it fails.
template <class T>
std::optional<std::string> read_arg(std::string_view command, const Payload& p, std::string_view key, T& out) {
  if (p.raw_bytes) return bytes_payload_reason(command, key);
  const json::Value* v = p.json.find(key);  // a repeated key keeps its last value
  if (!v) {
    if constexpr (is_optional<T>::value) {
      out.reset();
      return std::nullopt;
    } else {
      return missing_key_reason(command, key);
    }
  }
  auto status = json::Decode<T>::read(*v, out);
  if (!status) return status.error().message;
  return std::nullopt;
}

// Decodes every argument in order and stops at the first failure, whose
// rejection text it answers.
template <class Tuple, std::size_t... I, class Keys>
std::optional<std::string> read_args([[maybe_unused]] std::string_view command, [[maybe_unused]] const Payload& p,
                                     [[maybe_unused]] const Keys& keys, [[maybe_unused]] Tuple& out,
                                     std::index_sequence<I...>) {
  std::optional<std::string> failure;
  (void)((failure = [&]() -> std::optional<std::string> {
            if (auto reason = read_arg(command, p, keys[I], std::get<I>(out))) {
              return invalid_args_text(keys[I], command, *reason);
            }
            return std::nullopt;
          }(),
          !failure) &&
         ...);
  return failure;
}

template <class T>
std::string value_json(const T& v) {
  if constexpr (std::is_same_v<T, json::Value>) {
    return json::to_string(v);
  } else if constexpr (std::is_same_v<T, JsonText>) {
    return v.text;
  } else if constexpr (requires(json::Writer& w) { write_json(w, v); }) {
    json::Writer w;
    write_json(w, v);
    return w.take();
  } else {
    json::Writer w;
    w.value(v);
    return w.take();
  }
}

template <class T>
Answer to_answer(const Result<T>& r) {
  if (!r) return {false, api_error_to_json(r.error())};
  if constexpr (std::is_void_v<T>) {
    return {true, "null"};
  } else {
    return {true, value_json(*r)};
  }
}

template <class R>
std::optional<Answer> answer_of(const R& r) {
  if constexpr (std::is_same_v<R, NoAnswer>) {
    return std::nullopt;
  } else {
    return to_answer(r);
  }
}

enum class Kind {
  State,        // takes the AppState: boot check, Internal errors logged
  QuietState,   // takes the AppState: boot check, never logs
  Managed,      // takes the ManagedState itself: no boot check, never logs
  Stateless,    // takes only the shell's services: works whether boot failed or not
};

template <Kind K, class Context, class R, class... A, class... Keys>
CommandRow make_row(std::string_view name, R (*body)(Context, A...), Keys... keys) {
  static_assert(sizeof...(A) == sizeof...(Keys), "one key per argument of the body");
  using Args = std::tuple<std::decay_t<A>...>;
  std::array<std::string_view, sizeof...(Keys)> key_list{std::string_view(keys)...};
  Handler run = [body, key_list](const CommandEnv& env, std::string_view command,
                                 const Payload& p) -> std::optional<Answer> {
    Args args;
    if (auto failure = read_args(command, p, key_list, args, std::index_sequence_for<A...>{})) {
      return Answer{false, json_string(*failure)};
    }
    auto call = [&](auto&& context) {
      return std::apply([&](auto&&... a) { return body(context, std::move(a)...); }, std::move(args));
    };
    if constexpr (K == Kind::State || K == Kind::QuietState) {
      R result = [&]() -> R {
        if (const ApiError* boot_error = env.managed.boot_error()) return std::unexpected(*boot_error);
        auto app = env.managed.app();  // held until the body has finished
        return call(*app);
      }();
      if constexpr (K == Kind::State) platform::log_internal_error(env.managed.log_path, command, result);
      return answer_of(result);
    } else if constexpr (K == Kind::Managed) {
      return answer_of(call(env.managed));
    } else {
      return answer_of(call(env));
    }
  };
  std::vector<ArgSpec> specs;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (specs.push_back(ArgSpec{key_list[I],
                             [](const json::Value& v) -> std::optional<std::string> {
                               std::tuple_element_t<I, Args> out{};
                               auto status = json::Decode<std::tuple_element_t<I, Args>>::read(v, out);
                               if (!status) return status.error().message;
                               return std::nullopt;
                             }}),
     ...);
  }(std::index_sequence_for<A...>{});
  return CommandRow{name, std::move(run), false, std::move(specs)};
}

}  // namespace frame

struct AppState;

// A command of the application state: arguments, boot check, body, Internal
// errors logged under its name.
template <class R, class... A, class... Keys>
CommandRow state_command(std::string_view name, R (*body)(AppState&, A...), Keys... keys) {
  return frame::make_row<frame::Kind::State>(name, body, keys...);
}

// The same for the few commands that never log (save_csv, run_installer).
template <class R, class... A, class... Keys>
CommandRow quiet_state_command(std::string_view name, R (*body)(AppState&, A...), Keys... keys) {
  return frame::make_row<frame::Kind::QuietState>(name, body, keys...);
}

// A command that reads the ManagedState itself (boot_error, client_log).
template <class R, class... A, class... Keys>
CommandRow managed_command(std::string_view name, R (*body)(const ManagedState&, A...), Keys... keys) {
  return frame::make_row<frame::Kind::Managed>(name, body, keys...);
}

// A command without managed state (restart_app, printing, open_support).
template <class R, class... A, class... Keys>
CommandRow stateless_command(std::string_view name, R (*body)(const CommandEnv&, A...), Keys... keys) {
  return frame::make_row<frame::Kind::Stateless>(name, body, keys...);
}

// Marks a row to run on the thread that delivers the request.
inline CommandRow synchronous(CommandRow row) {
  row.synchronous = true;
  return row;
}

}  // namespace dv::desktop
