#pragma once
// One command of the table and the frame every handler runs in:
//   1. decode the named arguments in order; the first failure answers the
//      plain text "invalid args `key` for command `name`: reason" and
//      nothing else runs;
//   2. answer the boot error when boot failed (commands that take the state);
//   3. check the session, and the permission, that the row states
//      (command_access.h);
//   4. run the body;
//   5. log an Internal error under the command's name;
//   6. answer: the value as JSON, or the ApiError object as the rejection.
//
// A row is built from the body alone; the argument types come from the
// body's parameters and the keys are listed beside it, in decoding order.
// A body in the service's own shape takes the services' state and the acting
// user, and its row states the check:
//
//   state_command("add_qc_run", qc::add_qc_run, needs(Permission::qc_write), "material_id", "value", "comment")
//
// with Result<QcRunOutcome> add_qc_run(app::AppCore&, const auth::Actor&,
// Uuid material_id, double value, std::string comment); the row reads
// "token" first. A body that checks for itself takes the AppState and the
// token among its arguments:
//
//   state_command("cancel_order", cancel_order, "token", "id", "version", "reason")
//
// Optional arguments are std::optional<T>; records are any type with a
// json::Decode (a declared record has one). In place of a key, record_fields
// takes a declared record from the argument object's own keys, one argument
// per field in table order:
//
//   state_command("save_referrer", patients::save_referrer, needs(…), "id", record_fields)
//
// reads "token", "id", then ReferrerInput's "name", "phone" and "active",
// each decoded and refused as an argument of its own. A row also describes
// its arguments and its answer in TypeScript (record/ts.h), for the front
// end's generated types.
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

#include "dv/app/auth/actor.h"
#include "dv/app/auth/session_check.h"
#include "dv/core/api_error.h"
#include "dv/core/json/decode.h"
#include "dv/core/json/json_text.h"
#include "dv/core/json/core_types.h"
#include "dv/core/json/value.h"
#include "dv/core/json/writer.h"
#include "dv/core/record/json.h"
#include "dv/core/record/ts.h"
#include "dv/core/result.h"
#include "dv/desktop/command_access.h"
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
using json::JsonText;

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

// A TypeScript type of what crosses the bridge, declaring what it names.
using TsDescriber = std::string (*)(record::TsSink&);

// One named argument as the frame decodes it: its key and, for a JSON value,
// the reason the frame would refuse it (none when the value is readable).
struct ArgSpec {
  std::string_view key;
  std::function<std::optional<std::string>(const json::Value&)> refusal;
  TsDescriber ts = nullptr;
  bool may_be_missing = false;  // an optional argument
};

struct CommandRow {
  std::string_view name;
  Handler run;
  bool synchronous = false;  // runs on the delivering thread (client_log, print_page)
  std::vector<ArgSpec> args;  // in decoding order
  Access access{};
  TsDescriber answer_ts = nullptr;
};

// The row key that stands for a declared record's own keys.
struct RecordFields {};
inline constexpr RecordFields record_fields{};

namespace frame {

// One key of a row: an argument's key, or record_fields.
struct ArgKey {
  std::string_view key;
  bool record_fields = false;

  constexpr ArgKey(std::string_view k) : key(k) {}
  constexpr ArgKey(RecordFields) : record_fields(true) {}
};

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

// Reads a declared record's fields as arguments of their own, in table
// order, as read_arg reads one; the rejection text of the first failure.
template <record::Declared T>
std::optional<std::string> read_record_fields(std::string_view command, const Payload& p, T& out) {
  std::optional<std::string> failure;
  record::for_each_field(record::table_of<T>, [&](const auto& f) {
    using F = std::remove_cvref_t<decltype(f)>;
    if constexpr (!record::is_computed<F>) {
      if (failure || !f.in_json()) return;
      auto& target = out.*f.member;
      const auto reason = [&]() -> std::optional<std::string> {
        if (p.raw_bytes) return bytes_payload_reason(command, f.key);
        const json::Value* v = p.json.find(f.key);
        if (!v) {
          if (f.presence == record::Presence::required) return missing_key_reason(command, f.key);
          if (f.presence == record::Presence::optional) target = {};
          return std::nullopt;
        }
        auto status = F::Codec::read(*v, target);
        if (!status) return status.error().message;
        return std::nullopt;
      }();
      if (reason) failure = invalid_args_text(f.key, command, *reason);
    }
  });
  return failure;
}

// Decodes every argument in order and stops at the first failure, whose
// rejection text it answers.
template <class Tuple, std::size_t... I, class Keys>
std::optional<std::string> read_args([[maybe_unused]] std::string_view command, [[maybe_unused]] const Payload& p,
                                     [[maybe_unused]] const Keys& keys, [[maybe_unused]] Tuple& out,
                                     std::index_sequence<I...>) {
  std::optional<std::string> failure;
  (void)((failure = [&]() -> std::optional<std::string> {
            using T = std::tuple_element_t<I, Tuple>;
            if constexpr (record::Declared<T>) {
              if (keys[I].record_fields) return read_record_fields(command, p, std::get<I>(out));
            }
            if (auto reason = read_arg(command, p, keys[I].key, std::get<I>(out))) {
              return invalid_args_text(keys[I].key, command, *reason);
            }
            return std::nullopt;
          }(),
          !failure) &&
         ...);
  return failure;
}

template <class T>
struct is_vector : std::false_type {};
template <class T>
struct is_vector<std::vector<T>> : std::true_type {};

// Answers written from declarations: records, enums, identifiers, and lists
// of records or of identifiers.
template <class T>
concept DeclaredAnswer = record::Declared<T> || record::DeclaredEnum<T> || std::is_same_v<T, Uuid> ||
                         (is_vector<T>::value && (record::Declared<typename T::value_type> ||
                                                  std::is_same_v<typename T::value_type, Uuid>));

template <DeclaredAnswer T>
void write_declared(json::Writer& w, const T& v) {
  if constexpr (std::is_same_v<T, Uuid>) {
    w.string(v.to_string());
  } else if constexpr (record::Declared<T>) {
    record::write_json(w, v);
  } else if constexpr (record::DeclaredEnum<T>) {
    record::codec::Enum<T>::write(w, v);
  } else {
    w.begin_array();
    for (const auto& item : v) write_declared(w, item);
    w.end_array();
  }
}

template <class T>
std::string value_json(const T& v) {
  if constexpr (std::is_same_v<T, json::Value>) {
    return json::to_string(v);
  } else if constexpr (std::is_same_v<T, JsonText>) {
    return v.text;
  } else if constexpr (DeclaredAnswer<T>) {
    json::Writer w;
    write_declared(w, v);
    return w.take();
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

// The answer's TypeScript type: the value of the body's Result.
template <class R>
std::string answer_ts(record::TsSink& s) {
  if constexpr (std::is_same_v<R, NoAnswer>) {
    return "never";
  } else {
    return record::ts_type<typename R::value_type>(s);
  }
}

template <class T>
std::optional<std::string> refusal_of(const json::Value& v) {
  T out{};
  auto status = json::Decode<T>::read(v, out);
  if (!status) return status.error().message;
  return std::nullopt;
}

template <class C>
std::optional<std::string> field_refusal_of(const json::Value& v) {
  typename C::Value out{};
  auto status = C::read(v, out);
  if (!status) return status.error().message;
  return std::nullopt;
}

// One argument's spec, or one per field for record_fields.
template <class T>
void add_arg_specs(std::vector<ArgSpec>& specs, const ArgKey& key) {
  if constexpr (record::Declared<T>) {
    if (key.record_fields) {
      record::for_each_field(record::table_of<T>, [&](const auto& f) {
        using F = std::remove_cvref_t<decltype(f)>;
        if constexpr (!record::is_computed<F>) {
          if (!f.in_json()) return;
          specs.push_back(ArgSpec{f.key, &field_refusal_of<typename F::Codec>, &F::Codec::ts,
                                  f.presence != record::Presence::required});
        }
      });
      return;
    }
  }
  specs.push_back(ArgSpec{key.key, &refusal_of<T>, &record::ts_type<T>, is_optional<T>::value});
}

template <class Args, std::size_t N>
std::vector<ArgSpec> arg_specs(const std::array<ArgKey, N>& keys) {
  std::vector<ArgSpec> specs;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (add_arg_specs<std::tuple_element_t<I, Args>>(specs, keys[I]), ...);
  }(std::make_index_sequence<N>{});
  return specs;
}

// The frame around call(context, decoded arguments), which runs the check
// the row states and the body.
template <Kind K, class R, class Args, std::size_t N, class Call>
CommandRow make_row(std::string_view name, std::array<ArgKey, N> keys, Access access, Call call) {
  static_assert(std::tuple_size_v<Args> == N, "one key per argument of the body");
  Handler run = [call, keys](const CommandEnv& env, std::string_view command,
                             const Payload& p) -> std::optional<Answer> {
    Args args;
    if (auto failure = read_args(command, p, keys, args, std::make_index_sequence<N>{})) {
      return Answer{false, json_string(*failure)};
    }
    if constexpr (K == Kind::State || K == Kind::QuietState) {
      R result = [&]() -> R {
        if (const ApiError* boot_error = env.managed.boot_error()) return std::unexpected(*boot_error);
        auto app = env.managed.app();  // held until the body has finished
        return call(*app, std::move(args));
      }();
      if constexpr (K == Kind::State) platform::log_internal_error(env.managed.log_path, command, result);
      return answer_of(result);
    } else if constexpr (K == Kind::Managed) {
      return answer_of(call(env.managed, std::move(args)));
    } else {
      return answer_of(call(env, std::move(args)));
    }
  };
  return CommandRow{name, std::move(run), false, arg_specs<Args>(keys), access, &answer_ts<R>};
}

// What an argument is decoded into: a text the body takes as a view is
// decoded as a string, which lives until the body returns.
template <class A>
using arg_type =
    std::conditional_t<std::is_same_v<std::decay_t<A>, std::string_view>, std::string, std::decay_t<A>>;

// record_fields only in place of a declared record.
template <class Key, class A>
inline constexpr bool key_fits = !std::is_same_v<Key, RecordFields> || record::Declared<arg_type<A>>;

// A body that takes its context and then every decoded argument.
template <Kind K, class Context, class R, class... A, class... Keys>
CommandRow plain_row(std::string_view name, R (*body)(Context, A...), Access access, Keys... keys) {
  static_assert(sizeof...(A) == sizeof...(Keys), "one key per argument of the body");
  static_assert((key_fits<Keys, A> && ...), "record_fields stands for a declared record");
  using Args = std::tuple<arg_type<A>...>;
  auto call = [body](auto& context, Args&& args) -> R {
    return std::apply([&](auto&&... a) { return body(context, std::move(a)...); }, std::move(args));
  };
  return make_row<K, R, Args, sizeof...(A)>(name, {ArgKey(keys)...}, access, call);
}

// A service-shaped body: the frame reads "token" first, checks the session
// (and the permission) and hands the body the acting user.
template <class Check, class Context, class R, class... A, class... Keys>
CommandRow checked_row(std::string_view name, R (*body)(Context&, const auth::Actor&, A...), Check check,
                       Keys... keys) {
  static_assert(sizeof...(A) == sizeof...(Keys), "one key per argument of the body, after the token");
  static_assert((key_fits<Keys, A> && ...), "record_fields stands for a declared record");
  using Args = std::tuple<std::string, arg_type<A>...>;
  auto call = [body, check]<class State>(State& app, Args&& args) -> R {
    return std::apply(
        [&](const std::string& token, auto&&... a) -> R {
          Result<auth::Actor> actor = [&] {
            if constexpr (std::is_same_v<Check, Needs>) {
              return auth::require_permission(app, token, check.permission);
            } else {
              return auth::current_session(app, token);
            }
          }();
          if (!actor) return std::unexpected(std::move(actor.error()));
          return body(app, *actor, std::move(a)...);
        },
        std::move(args));
  };
  return make_row<Kind::State, R, Args, sizeof...(A) + 1>(name, {ArgKey("token"), ArgKey(keys)...},
                                                          access_of(check), call);
}

}  // namespace frame

struct AppState;

// An argument key of a row, or record_fields.
template <class K>
concept KeyText = std::is_convertible_v<K, std::string_view> || std::is_same_v<K, RecordFields>;

// A command of the application state: arguments, boot check, body, Internal
// errors logged under its name.
template <class R, class... A, KeyText... Keys>
CommandRow state_command(std::string_view name, R (*body)(AppState&, A...), Keys... keys) {
  return frame::plain_row<frame::Kind::State>(name, body, Access{}, keys...);
}

// The same for a body whose row states that it takes no session, or that it
// applies rules of its own. The body takes the AppState or the services'
// part of it (app::AppCore).
template <class Marker, class Context, class R, class... A, KeyText... Keys>
  requires(std::is_same_v<Marker, NoSession> || std::is_same_v<Marker, OwnRules>)
CommandRow state_command(std::string_view name, R (*body)(Context&, A...), Marker marker, Keys... keys) {
  return frame::plain_row<frame::Kind::State>(name, body, access_of(marker), keys...);
}

// A service-shaped body (it takes the services' state and the acting user)
// behind the check its row states: signed_in or needs(permission).
template <class Check, class Context, class R, class... A, KeyText... Keys>
  requires(std::is_same_v<Check, SignedIn> || std::is_same_v<Check, Needs>)
CommandRow state_command(std::string_view name, R (*body)(Context&, const auth::Actor&, A...), Check check,
                         Keys... keys) {
  return frame::checked_row(name, body, check, keys...);
}

// The same for the few commands that never log (save_csv, run_installer).
template <class R, class... A, KeyText... Keys>
CommandRow quiet_state_command(std::string_view name, R (*body)(AppState&, A...), Keys... keys) {
  return frame::plain_row<frame::Kind::QuietState>(name, body, Access{}, keys...);
}

// A command that reads the ManagedState itself (boot_error, client_log).
template <class R, class... A, KeyText... Keys>
CommandRow managed_command(std::string_view name, R (*body)(const ManagedState&, A...), Keys... keys) {
  return frame::plain_row<frame::Kind::Managed>(name, body, Access{}, keys...);
}

// A command without managed state (restart_app, printing, open_support).
template <class R, class... A, KeyText... Keys>
CommandRow stateless_command(std::string_view name, R (*body)(const CommandEnv&, A...), Keys... keys) {
  return frame::plain_row<frame::Kind::Stateless>(name, body, Access{}, keys...);
}

// The same two for a row that states that the command takes no session.
template <class R, class... A, KeyText... Keys>
CommandRow managed_command(std::string_view name, R (*body)(const ManagedState&, A...), NoSession marker,
                           Keys... keys) {
  return frame::plain_row<frame::Kind::Managed>(name, body, access_of(marker), keys...);
}
template <class R, class... A, KeyText... Keys>
CommandRow stateless_command(std::string_view name, R (*body)(const CommandEnv&, A...), NoSession marker,
                             Keys... keys) {
  return frame::plain_row<frame::Kind::Stateless>(name, body, access_of(marker), keys...);
}

// Marks a row to run on the thread that delivers the request.
inline CommandRow synchronous(CommandRow row) {
  row.synchronous = true;
  return row;
}

}  // namespace dv::desktop
