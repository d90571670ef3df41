#pragma once
// The commands of users, roles and sign-in, first-run setup and the audit
// log. Each hands its decoded arguments to its service.
#include <optional>
#include <string>

#include "dv/app/audit/audit_reading.h"
#include "dv/app/auth/session_reply.h"
#include "dv/app/auth/user_admin.h"
#include "dv/app/setup/first_run.h"
#include "dv/core/uuid.h"
#include "dv/desktop/command.h"
#include "dv/desktop/command_args.h"

namespace dv::desktop {

struct AppState;

// First-run setup.
Result<setup::SetupAnswer> setup(AppState& app, setup::SetupInput input);

// Sessions.
Result<auth::Session> login(AppState& app, std::string username, std::string password);
Result<void> logout(AppState& app, std::string token);
Result<void> lock(AppState& app, std::string token);
Result<auth::Session> unlock(AppState& app, std::string token, std::string password);
Result<auth::Session> me(AppState& app, std::string token);

// Passwords.
Result<void> change_password(AppState& app, std::string token, std::string old_password, std::string new_password);
Result<void> admin_reset_password(AppState& app, std::string token, Uuid user_id, std::string temp);
Result<std::string> reset_challenge(AppState& app);
Result<void> reset_admin(AppState& app, std::string username, std::string code, std::string password);

// Signatures.
Result<void> set_signature_file(AppState& app, std::string token, Uuid user_id, std::optional<std::string> path);
Result<void> set_signature_b64(AppState& app, std::string token, Uuid user_id, std::optional<std::string> png_b64);
Result<std::optional<std::string>> signature_png(AppState& app, std::string token, Uuid user_id);

// Staff accounts.
Result<auth::UserList> list_users(AppState& app, std::string token);
Result<std::string> save_user(AppState& app, std::string token, std::optional<IdVersion> id, auth::UserInput input);
Result<void> remove_user(AppState& app, std::string token, Uuid user_id);
Result<void> transfer_ownership(AppState& app, std::string token, Uuid to_user_id, std::string password);

// The audit log: the activity of one order (audit_search and audit_people
// are the audit services, dv/app/audit/audit_reading.h).

}  // namespace dv::desktop
