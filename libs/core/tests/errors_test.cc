/*
 * Pins how store, domain, crypto and operating system errors become an ApiError, and how that
 * error is written as JSON. A converter chooses both a code and a message, and the tests compare
 * messages in full, so a change of wording shows up here. The last test sends a store error
 * through DV_TRY, where the same conversion happens on an early return.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "dv/core/api_error.h"
#include "dv/core/crypto_error.h"
#include "dv/core/json/reader.h"
#include "dv/core/store_error.h"

namespace dv {
namespace {

TEST(ApiErrorJson, CodeComesFirstAndMessagesEscape) {
  // Compared as raw text, since a parsed object would not show that code is written before
  // message.
  EXPECT_EQ(api_error_to_json({ErrorCode::Unauthenticated, "Please sign in"}),
            R"({"code":"unauthenticated","message":"Please sign in"})");
  ApiError tricky{ErrorCode::NotFound, "a \"quote\" \\ and\nline"};
  // Reading the text back proves that quote, backslash and newline survive, without fixing how the
  // writer spells their escapes.
  auto text = api_error_to_json(tricky);
  auto back = json::parse(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->find("code")->as_string(), "not_found");
  EXPECT_EQ(back->find("message")->as_string(), tricky.message);
}

TEST(ApiErrorJson, NamesAndWireCodes) {
  struct Case {
    ErrorCode code;
    const char* name;
    const char* wire;
  };
  for (auto c : {Case{ErrorCode::Unauthenticated, "Unauthenticated", "unauthenticated"},
                 Case{ErrorCode::Locked, "Locked", "locked"}, Case{ErrorCode::Forbidden, "Forbidden", "forbidden"},
                 Case{ErrorCode::NotFound, "NotFound", "not_found"}, Case{ErrorCode::Conflict, "Conflict", "conflict"},
                 Case{ErrorCode::Validation, "Validation", "validation"},
                 Case{ErrorCode::Internal, "Internal", "internal"}}) {
    // A code has two spellings: the name follows the enumerator, the wire form is lower case with
    // underscores, as NotFound and not_found show.
    EXPECT_EQ(error_code_name(c.code), c.name);
    EXPECT_EQ(error_code_wire(c.code), c.wire);
  }
}

TEST(IoError, OsErrorsCarryTheirNumber) {
  // ENOENT is 2, and the words before the bracket are the system's own text for it, so this
  // expectation follows the platform's wording.
  auto e = io_error_to_api(std::error_code(ENOENT, std::system_category()));
  EXPECT_EQ(e.code, ErrorCode::Internal);
  EXPECT_EQ(e.message, "No such file or directory (os error 2)");
}

// One row of the table below; a SqliteError, JsonError or DomainError given for error converts to
// StoreError as the row is built.
struct StoreCase {
  StoreError error;
  ErrorCode code;
  std::string message;
};

TEST(StoreErrorToApi, EachVariant) {
  // The first three rows show what makes a clash of unique values. Codes 2067 and 19 both become
  // Validation with a friendly text when the message holds UNIQUE in capitals; code 19 with the
  // word in lower case stays Internal and shows the raw text after "database: ".
  const StoreCase cases[] = {
      {SqliteError{2067, "UNIQUE constraint failed: tests.code"}, ErrorCode::Validation,
       "This code or number is already in use"},
      {SqliteError{19, "UNIQUE"}, ErrorCode::Validation, "This code or number is already in use"},
      {SqliteError{19, "unique constraint failed"}, ErrorCode::Internal, "database: unique constraint failed"},
      {SqliteError{1, "no such table: x"}, ErrorCode::Internal, "database: no such table: x"},
      {StoreError::not_found("users"), ErrorCode::NotFound, "users not found"},
      {StoreError::conflict(), ErrorCode::Conflict, "record was changed by someone else; reload and try again"},
      {StoreError::integrity("counter patient overflow"), ErrorCode::Internal,
       "integrity check failed: counter patient overflow"},
      {StoreError::wrong_key(), ErrorCode::Internal, "wrong database key or not a Dunmara Veyl database"},
      {StoreError::encryption_unavailable(), ErrorCode::Internal,
       "database encryption (SQLCipher) is not available in this build"},
      {JsonError{"missing field `x`", 1, 5}, ErrorCode::Internal, "json: missing field `x` at line 1 column 5"},
      {StoreError::backup_image("short"), ErrorCode::Internal, "backup image: short"},
      {DomainError::invalid("sex: Male"), ErrorCode::Validation, "sex: Male"},
      {DomainError::transition("queue", "completed"), ErrorCode::Validation,
       "transition not allowed: queue -> completed"},
  };
  for (const auto& c : cases) {
    ApiError e = store_error_to_api(c.error);
    // The expected message is printed to tell which row failed, as the rows have no names.
    EXPECT_EQ(e.code, c.code) << c.message;
    EXPECT_EQ(e.message, c.message);
  }
}

TEST(DomainErrorToApi, PayloadAloneOrDisplay) {
  // These give the payload without the prefix that display adds. invalid_id carries no payload, so
  // its fixed text is used.
  EXPECT_EQ(domain_error_to_api(DomainError::invalid_id()), ApiError::validation("invalid id"));
  EXPECT_EQ(domain_error_to_api(DomainError::invalid_amount("too big")), ApiError::validation("too big"));
  EXPECT_EQ(domain_error_to_api(DomainError::formula("bad")), ApiError::validation("bad"));
  // Inside a StoreError the display keeps its prefix.
  EXPECT_EQ(display(StoreError(DomainError::invalid("sex: Male"))), "invalid input: sex: Male");
  // The debug form names the variant and quotes its fields, unlike the "a -> b" style meant for a
  // reader.
  EXPECT_EQ(debug_string(DomainError::transition("a", "b")), "Transition { from: \"a\", to: \"b\" }");
}

TEST(CryptoErrorToApi, AlwaysInternalWithText) {
  EXPECT_EQ(crypto_error_to_api(CryptoError::key_store("keychain cache poisoned")),
            ApiError::internal("key store: keychain cache poisoned"));
  EXPECT_EQ(crypto_error_to_api(CryptoError::decrypt()),
            ApiError::internal("decryption failed (wrong key or tampered data)"));
}

// Fails with a StoreError on purpose, while command_body returns the default error type of Result,
// which is ApiError.
Result<int, StoreError> fails_in_store() { return std::unexpected(StoreError::not_found("orders")); }
Result<int> command_body() {
  // On an error DV_TRY leaves command_body at once with the StoreError turned into an ApiError; on
  // success it would yield the int. The addition below is therefore not reached in this test.
  int v = DV_TRY(fails_in_store());
  return v + 1;
}

TEST(Try, ConvertsToTheCallersErrorType) {
  auto r = command_body();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ApiError::not_found("orders not found"));
}

}  // namespace
}  // namespace dv
