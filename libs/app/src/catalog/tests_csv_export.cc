#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "dv/app/catalog/catalog_load.h"
#include "dv/app/catalog/csv_cells.h"
#include "dv/app/catalog/tests_csv.h"
#include "dv/domain/billing/money.h"
#include "dv/storage/durable_file.h"

namespace dv::catalog {
namespace {

std::error_code last_error() { return {errno, std::system_category()}; }

std::error_code write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// Creates the temporary file, writes it whole, and renames it over dest.
std::error_code write_replacing(const std::filesystem::path& dest, std::string_view text) {
  std::filesystem::path temp = storage::temp_sibling(dest);
  int fd;
  do {
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return last_error();
  std::error_code ec = write_all(fd, text);
  if (::close(fd) != 0 && !ec) ec = last_error();
  if (!ec) ec = storage::sync_and_rename(temp, dest);
  if (ec) {
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
  }
  return ec;
}

}  // namespace

std::string tests_csv_text(const std::vector<CatalogTest>& tests) {
  std::string out(kTestsCsvHeader);
  out += '\n';
  for (const CatalogTest& t : tests) {
    std::string parameters;
    for (std::size_t i = 0; i < t.parameters.size(); ++i) {
      if (i) parameters += "; ";
      parameters += t.parameters[i].name;
    }
    for (const std::string& cell :
         {csv_field(t.name), csv_field(t.code), csv_field(t.category), csv_field(t.sample_type),
          csv_field(billing::format_money(t.price)), csv_field(format_gst_percent(t.gst_rate_bp)),
          csv_field(std::to_string(t.tat_minutes))}) {
      out += cell;
      out += ',';
    }
    out += csv_field(parameters);
    out += '\n';
  }
  return out;
}

ApiError save_failure(std::string_view reason) { return ApiError::validation("Could not save: " + std::string(reason)); }

Result<void> write_tests_csv_file(const std::filesystem::path& dest, std::string_view text) {
  if (auto ec = write_replacing(dest, text)) return std::unexpected(save_failure(io_error_text(ec)));
  return {};
}

Result<void> run_export_tests_csv(storage::Database& db, const std::filesystem::path& dest) {
  std::vector<CatalogTest> tests;
  {
    auto g = DV_TRY(storage::lock_database(db));
    tests = DV_TRY(load_tests(g));
  }  // the file is written without the lock
  return write_tests_csv_file(dest, tests_csv_text(tests));
}

}  // namespace dv::catalog
