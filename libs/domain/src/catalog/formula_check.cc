/*
 * Judges one formula text against the names around it, and separately looks for a cycle in a whole
 * set of dependencies. The first check parses the text, collects the names it uses and stops at
 * the first problem; a valid result lists the siblings used. It sees a direct self-reference only,
 * while longer loops such as A to B to A are found by the depth-first search over the dependency
 * map.
 */
#include "dv/domain/catalog/formula_check.h"

#include <algorithm>

#include "dv/core/unicode.h"
#include "dv/domain/catalog/formula.h"

namespace dv::catalog {

void write_formula_check(json::Writer& w, const FormulaCheck& check) { record::write_json(w, check); }

FormulaCheck check_formula_text(std::string_view formula, std::string_view own_name,
                                const std::vector<std::string>& siblings) {
  auto parsed = parse_formula(formula);
  if (!parsed) {
    // The shown error without its "formula error: " prefix, wherever it occurs.
    std::string message = display(parsed.error());
    constexpr std::string_view kPrefix = "formula error: ";
    for (auto at = message.find(kPrefix); at != std::string::npos; at = message.find(kPrefix, at)) {
      message.erase(at, kPrefix.size());
    }
    return {false, std::move(message), {}};
  }
  const std::set<std::string> used = collect_formula_refs(*parsed);

  std::set<std::string> known;
  // Parsed references are upper-cased, so siblings are folded the same way before comparing.
  for (const auto& s : siblings) known.insert(to_upper(s));

  // Tested before the unknown names, so a self-reference gets this message even when own_name is
  // not among the siblings.
  if (used.contains(to_upper(own_name))) return {false, "{" + std::string(own_name) + "} can't use itself", {}};
  for (const auto& name : used) {
    if (!known.contains(name)) return {false, "Unknown parameter {" + name + "} \u2014 use names from this test", {}};
  }

  FormulaCheck check{true, "Valid", {}};
  // Walking siblings rather than used keeps the caller's order and spelling in the list.
  for (const auto& s : siblings) {
    if (used.contains(to_upper(s))) check.uses.push_back(s);
  }
  if (!check.uses.empty()) {
    check.message = "Valid \u00B7 uses ";
    for (std::size_t i = 0; i < check.uses.size(); ++i) {
      if (i) check.message += ", ";
      check.message += check.uses[i];
    }
  }
  return check;
}

std::optional<std::vector<std::string>> find_formula_loop(const FormulaDependencies& deps) {
  enum class Mark { InProgress, Done };
  std::map<std::string, Mark> marks;
  // The search keeps its own stack: each frame is a name on the current path
  // and the position of the next of its uses to visit.
  struct Frame {
    // Points into deps, whose keys and set elements outlive the search.
    const std::string* name;
    const std::set<std::string>* uses;  // nullptr: the name has no formula
    std::set<std::string>::const_iterator next;
  };
  std::vector<Frame> path;

  auto enter = [&](const std::string& name) -> std::optional<std::vector<std::string>> {
    auto mark = marks.find(name);
    if (mark != marks.end()) {
      if (mark->second == Mark::Done) return std::nullopt;
      // InProgress means the name is on the current path, so the loop is the path from there on
      // plus the name again: with A using B and B using A, the result is A, B, A.
      auto first = std::find_if(path.begin(), path.end(), [&](const Frame& f) { return *f.name == name; });
      std::vector<std::string> loop;
      for (auto it = first; it != path.end(); ++it) loop.push_back(*it->name);
      loop.push_back(name);
      return loop;
    }
    marks.emplace(name, Mark::InProgress);
    auto uses = deps.find(name);
    if (uses == deps.end()) {
      path.push_back({&name, nullptr, {}});
    } else {
      path.push_back({&name, &uses->second, uses->second.begin()});
    }
    return std::nullopt;
  };

  for (const auto& [key, unused] : deps) {
    if (auto loop = enter(key)) return loop;
    while (!path.empty()) {
      Frame& top = path.back();
      if (top.uses && top.next != top.uses->end()) {
        // The iterator moves on before enter is called, because its push_back may reallocate path
        // and leave top dangling.
        const std::string& next = *top.next++;
        if (auto loop = enter(next)) return loop;
        continue;
      }
      // All uses were followed without a loop, so later arrivals at this name stop at once.
      marks[*top.name] = Mark::Done;
      path.pop_back();
    }
  }
  return std::nullopt;
}

}  // namespace dv::catalog
