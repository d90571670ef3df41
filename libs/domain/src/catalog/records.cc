/*
 * Turns whole lists of catalogue tests or packages into JSON array text through one shared
 * template, so both take the record codec's form.
 */
#include "dv/domain/catalog/records.h"

namespace dv::catalog {
namespace {

template <class R>
std::string array_json(const std::vector<R>& items) {
  json::Writer w;
  record::codec::List<record::codec::Record<R>>::write(w, items);
  return w.take();
}

}  // namespace

std::string catalog_tests_json(const std::vector<CatalogTest>& tests) { return array_json(tests); }

std::string catalog_packages_json(const std::vector<CatalogPackage>& packages) { return array_json(packages); }

}  // namespace dv::catalog
