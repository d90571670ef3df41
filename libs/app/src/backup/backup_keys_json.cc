#include "dv/app/backup/backup_keys_json.h"

namespace dv::backup {

void write_kdf(json::Writer& w, const crypto::Kdf& kdf) {
  w.begin_object();
  w.member("m_kib", kdf.m_kib).member("t", kdf.t).member("p", kdf.p);
  w.end_object();
}

std::string backup_keys_to_json(const BackupKeys& keys) {
  json::Writer w;
  w.begin_object();
  w.member("bmk", keys.bmk);
  w.key("kdf");
  write_kdf(w, keys.kdf);
  w.member("salt_pw", keys.salt_pw).member("wrapped_pw", keys.wrapped_pw);
  w.member("salt_rk", keys.salt_rk).member("wrapped_rk", keys.wrapped_rk);
  w.end_object();
  return w.take();
}

Result<BackupKeys, JsonError> backup_keys_from_json(std::string_view text) {
  return json::from_text<BackupKeys>(text);
}

}  // namespace dv::backup

namespace dv::json {

Status Decode<crypto::Kdf>::read(const Value& v, crypto::Kdf& out) {
  return RecordReader(v, "struct Kdf", true).field("m_kib", out.m_kib).field("t", out.t).field("p", out.p).finish();
}

Status Decode<backup::BackupKeys>::read(const Value& v, backup::BackupKeys& out) {
  return RecordReader(v, "struct BackupKeys", true)
      .field("bmk", out.bmk)
      .field("kdf", out.kdf)
      .field("salt_pw", out.salt_pw)
      .field("wrapped_pw", out.wrapped_pw)
      .field("salt_rk", out.salt_rk)
      .field("wrapped_rk", out.wrapped_rk)
      .finish();
}

}  // namespace dv::json
