/*
 * Builds long texts of several kinds and turns them into timed calls: longInputRounds pairs each
 * listed tool argument with each kind from inputKinds, fills it through longText and wraps it in a
 * CallSeries. Nothing is sent here; a series carries a closure that builds the arguments on
 * demand.
 */
#include "driver/LongInputs.h"

#include <memory>

namespace murvel::bench {

const std::vector<InputKind>& inputKinds() {
  static const std::vector<InputKind> kinds{
      {"digits", "", "0123456789"},
      {"letters", "", "abcdefghijklmnopqrstuvwxyz"},
      {"spaces", "", " "},
      {"\":\" and \".\" mixes", "", "1:2.3:45.6:"},
      {"Cyrillic", "", "абвгдеёжзийклмнопрстуфхцчшщъыьэюя"},
      {"combining marks", "е", "\u0301"},
  };
  return kinds;
}

// The unit must not be empty, or the loop never ends. For combining marks at 5 bytes the head
// takes 2, one mark makes 4 and a second would make 6, so the text stays at 4.
std::string longText(const InputKind& kind, std::size_t bytes) {
  std::string text = kind.head;
  text.reserve(bytes);
  while (text.size() + kind.unit.size() <= bytes) text += kind.unit;
  return text;
}

std::vector<std::optional<CallSeries>> longInputRounds(std::size_t bytes, const std::string& label,
                                                       const std::function<void()>& restore) {
  struct Argument {
    std::string tool, name;
    std::function<json::object(const std::string&)> arguments;
  };
  const Argument arguments[] = {
      {"add_task", "deadline",
       [](const std::string& text) {
         return json::object{{"title", "Купить подарок коллеге"}, {"list", "work"}, {"deadline", text}};
       }},
      {"add_task", "title", [](const std::string& text) { return json::object{{"title", text}, {"list", "work"}}; }},
      {"add_task", "list", [](const std::string& text) { return json::object{{"title", "Купить хлеб"}, {"list", text}}; }},
      {"complete_task", "task", [](const std::string& text) { return json::object{{"task", text}}; }},
  };
  std::vector<std::optional<CallSeries>> rounds;
  for (const Argument& argument : arguments) {
    for (const InputKind& kind : inputKinds()) {
      // The text is made once and shared by the calls of its series.
      const auto text = std::make_shared<const std::string>(longText(kind, bytes));
      // The closure copies what it needs, because the argument table is local and gone once this
      // function returns.
      rounds.push_back(CallSeries{Measure::longInput, argument.tool,
                                  [make = argument.arguments, text](std::size_t) { return make(*text); }, restore,
                                  argument.tool + " " + argument.name + ": " + label + " of " + kind.name, true});
    }
  }
  return rounds;
}

}  // namespace murvel::bench
