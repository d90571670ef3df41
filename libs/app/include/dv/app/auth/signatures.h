#pragma once
// Each user's signature picture for reports: a PNG of at most 300 KB kept in
// the user's row. A user may set, read and remove their own; an admin anyone's.
#include <optional>
#include <string>
#include <string_view>

#include "dv/app/app_core.h"
#include "dv/core/result.h"
#include "dv/core/uuid.h"

namespace dv::auth {

// Sets the picture from a PNG file, or removes it when path is none. The
// session and the own-or-admin rule are checked before the path is touched,
// and only a regular file within the size limit is read.
Result<void> set_signature_file(app::AppCore& app, std::string_view token, const Uuid& user_id,
                                const std::optional<std::string>& path);

// Sets the picture from padded standard Base64 (after any leading
// "data:image/png;base64,"), or removes it when the text is none.
Result<void> set_signature_b64(app::AppCore& app, std::string_view token, const Uuid& user_id,
                               const std::optional<std::string>& png_b64);

// The stored picture as padded standard Base64, or none.
Result<std::optional<std::string>> signature_png(app::AppCore& app, std::string_view token, const Uuid& user_id);

}  // namespace dv::auth
