/*
 * Holds a compile-time table from colour name to hex value, and a second table that maps the
 * "Grey" spellings onto names in the first. Resolving a "Grey" name therefore takes two steps:
 * "dimGrey" leads to "dimGray", whose entry holds "696969". The second table carries no colour
 * values of its own, so a value is changed in one place, but renaming a "Gray" entry means
 * changing its twin too. Everything is constexpr and views string literals, so nothing is
 * allocated and the views stay valid for the whole run.
 */
#pragma once
// The 140 colour keywords of CSS and X11 with their values, in the camel-case spelling that DrawingML
// uses ("aliceBlue"); lower-cased they are the CSS keywords. The PPTX preset table and the SVG colour
// reader both grow theirs from this one list.
#include <array>
#include <string_view>

namespace kestrilo::NamedColors {

// One name and its colour, both as views that own no text, so an entry made elsewhere must point
// at characters that outlive it. The hex digits are in the order red, green, blue, two for each:
// "ff6347" is red 255, green 99, blue 71. There is no alpha part.
struct Entry {
    std::string_view camelName;
    std::string_view hex;  // six lower-case digits, no "#"
};

// Sorted by name with case ignored. Names are unique but values are not: aqua and cyan share
// "00ffff", fuchsia and magenta share "ff00ff", so a search by value from the front finds aqua and
// fuchsia. Some values look odd but are the CSS ones: green is "008000" while lime is "00ff00",
// and darkGray is lighter than gray. The size is written out, so an extra entry fails to compile
// until 140 is raised, while a removed one would leave an entry with empty views at the end.
inline constexpr std::array<Entry, 140> kKeywords{{
    {"aliceBlue", "f0f8ff"}, {"antiqueWhite", "faebd7"}, {"aqua", "00ffff"}, {"aquamarine", "7fffd4"},
    {"azure", "f0ffff"}, {"beige", "f5f5dc"}, {"bisque", "ffe4c4"}, {"black", "000000"},
    {"blanchedAlmond", "ffebcd"}, {"blue", "0000ff"}, {"blueViolet", "8a2be2"}, {"brown", "a52a2a"},
    {"burlyWood", "deb887"}, {"cadetBlue", "5f9ea0"}, {"chartreuse", "7fff00"}, {"chocolate", "d2691e"},
    {"coral", "ff7f50"}, {"cornflowerBlue", "6495ed"}, {"cornsilk", "fff8dc"}, {"crimson", "dc143c"},
    {"cyan", "00ffff"}, {"darkBlue", "00008b"}, {"darkCyan", "008b8b"}, {"darkGoldenrod", "b8860b"},
    {"darkGray", "a9a9a9"}, {"darkGreen", "006400"}, {"darkKhaki", "bdb76b"}, {"darkMagenta", "8b008b"},
    {"darkOliveGreen", "556b2f"}, {"darkOrange", "ff8c00"}, {"darkOrchid", "9932cc"}, {"darkRed", "8b0000"},
    {"darkSalmon", "e9967a"}, {"darkSeaGreen", "8fbc8f"}, {"darkSlateBlue", "483d8b"},
    {"darkSlateGray", "2f4f4f"}, {"darkTurquoise", "00ced1"}, {"darkViolet", "9400d3"},
    {"deepPink", "ff1493"}, {"deepSkyBlue", "00bfff"}, {"dimGray", "696969"}, {"dodgerBlue", "1e90ff"},
    {"firebrick", "b22222"}, {"floralWhite", "fffaf0"}, {"forestGreen", "228b22"}, {"fuchsia", "ff00ff"},
    {"gainsboro", "dcdcdc"}, {"ghostWhite", "f8f8ff"}, {"gold", "ffd700"}, {"goldenrod", "daa520"},
    {"gray", "808080"}, {"green", "008000"}, {"greenYellow", "adff2f"}, {"honeydew", "f0fff0"},
    {"hotPink", "ff69b4"}, {"indianRed", "cd5c5c"}, {"indigo", "4b0082"}, {"ivory", "fffff0"},
    {"khaki", "f0e68c"}, {"lavender", "e6e6fa"}, {"lavenderBlush", "fff0f5"}, {"lawnGreen", "7cfc00"},
    {"lemonChiffon", "fffacd"}, {"lightBlue", "add8e6"}, {"lightCoral", "f08080"}, {"lightCyan", "e0ffff"},
    {"lightGoldenrodYellow", "fafad2"}, {"lightGray", "d3d3d3"}, {"lightGreen", "90ee90"},
    {"lightPink", "ffb6c1"}, {"lightSalmon", "ffa07a"}, {"lightSeaGreen", "20b2aa"},
    {"lightSkyBlue", "87cefa"}, {"lightSlateGray", "778899"}, {"lightSteelBlue", "b0c4de"},
    {"lightYellow", "ffffe0"}, {"lime", "00ff00"}, {"limeGreen", "32cd32"}, {"linen", "faf0e6"},
    {"magenta", "ff00ff"}, {"maroon", "800000"}, {"mediumAquamarine", "66cdaa"}, {"mediumBlue", "0000cd"},
    {"mediumOrchid", "ba55d3"}, {"mediumPurple", "9370db"}, {"mediumSeaGreen", "3cb371"},
    {"mediumSlateBlue", "7b68ee"}, {"mediumSpringGreen", "00fa9a"}, {"mediumTurquoise", "48d1cc"},
    {"mediumVioletRed", "c71585"}, {"midnightBlue", "191970"}, {"mintCream", "f5fffa"},
    {"mistyRose", "ffe4e1"}, {"moccasin", "ffe4b5"}, {"navajoWhite", "ffdead"}, {"navy", "000080"},
    {"oldLace", "fdf5e6"}, {"olive", "808000"}, {"oliveDrab", "6b8e23"}, {"orange", "ffa500"},
    {"orangeRed", "ff4500"}, {"orchid", "da70d6"}, {"paleGoldenrod", "eee8aa"}, {"paleGreen", "98fb98"},
    {"paleTurquoise", "afeeee"}, {"paleVioletRed", "db7093"}, {"papayaWhip", "ffefd5"},
    {"peachPuff", "ffdab9"}, {"peru", "cd853f"}, {"pink", "ffc0cb"}, {"plum", "dda0dd"},
    {"powderBlue", "b0e0e6"}, {"purple", "800080"}, {"red", "ff0000"}, {"rosyBrown", "bc8f8f"},
    {"royalBlue", "4169e1"}, {"saddleBrown", "8b4513"}, {"salmon", "fa8072"}, {"sandyBrown", "f4a460"},
    {"seaGreen", "2e8b57"}, {"seaShell", "fff5ee"}, {"sienna", "a0522d"}, {"silver", "c0c0c0"},
    {"skyBlue", "87ceeb"}, {"slateBlue", "6a5acd"}, {"slateGray", "708090"}, {"snow", "fffafa"},
    {"springGreen", "00ff7f"}, {"steelBlue", "4682b4"}, {"tan", "d2b48c"}, {"teal", "008080"},
    {"thistle", "d8bfd8"}, {"tomato", "ff6347"}, {"turquoise", "40e0d0"}, {"violet", "ee82ee"},
    {"wheat", "f5deb3"}, {"white", "ffffff"}, {"whiteSmoke", "f5f5f5"}, {"yellow", "ffff00"},
    {"yellowGreen", "9acd32"},
}};

// The seven "Grey" spellings beside their "Gray" twins.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kGreyTwins{{
    {"darkGrey", "darkGray"}, {"darkSlateGrey", "darkSlateGray"}, {"dimGrey", "dimGray"}, {"grey", "gray"},
    {"lightGrey", "lightGray"}, {"lightSlateGrey", "lightSlateGray"}, {"slateGrey", "slateGray"},
}};

}  // namespace kestrilo::NamedColors
