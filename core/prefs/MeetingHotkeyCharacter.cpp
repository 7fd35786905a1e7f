#include "core/prefs/MeetingHotkeyCharacter.h"

namespace sivo {

namespace {

struct Key {
    std::uint32_t keyCode;
    const char* label;
};

// In the order of the enumeration.
constexpr Key kKeys[48] = {
    {50, "`"}, {18, "1"}, {19, "2"}, {20, "3"}, {21, "4"}, {23, "5"},  {22, "6"}, {26, "7"},     {28, "8"}, {25, "9"},
    {29, "0"}, {27, "-"}, {24, "="}, {12, "Q"}, {13, "W"}, {14, "E"},  {15, "R"}, {17, "T"},     {16, "Y"}, {32, "U"},
    {34, "I"}, {31, "O"}, {35, "P"}, {33, "["}, {30, "]"}, {42, "\\"}, {0, "A"},  {1, "S"},      {2, "D"},  {3, "F"},
    {5, "G"},  {4, "H"},  {38, "J"}, {40, "K"}, {37, "L"}, {41, ";"},  {39, "'"}, {6, "Z"},      {7, "X"},  {8, "C"},
    {9, "V"},  {11, "B"}, {45, "N"}, {46, "M"}, {43, ","}, {47, "."},  {44, "/"}, {49, "Space"},
};

const Key& keyOf(MeetingHotkeyCharacter character) { return kKeys[static_cast<std::size_t>(character)]; }

}  // namespace

const std::array<MeetingHotkeyCharacter, 48>& allMeetingHotkeyCharacters() {
    static const std::array<MeetingHotkeyCharacter, 48> all = [] {
        std::array<MeetingHotkeyCharacter, 48> cases{};
        for (std::size_t i = 0; i < cases.size(); ++i) cases[i] = static_cast<MeetingHotkeyCharacter>(i);
        return cases;
    }();
    return all;
}

std::string label(MeetingHotkeyCharacter character) { return keyOf(character).label; }

std::uint32_t keyCode(MeetingHotkeyCharacter character) { return keyOf(character).keyCode; }

const std::map<std::uint32_t, MeetingHotkeyCharacter>& meetingHotkeyCharactersByKeyCode() {
    static const std::map<std::uint32_t, MeetingHotkeyCharacter> byKeyCode = [] {
        std::map<std::uint32_t, MeetingHotkeyCharacter> table;
        for (auto character : allMeetingHotkeyCharacters()) table.emplace(keyCode(character), character);
        return table;
    }();
    return byKeyCode;
}

}  // namespace sivo
