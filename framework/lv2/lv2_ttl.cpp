// Writes an effect's LV2 description at build time, from its parameter and program
// descriptions: the bundle's manifest.ttl, NAME.ttl with the plug-in and its ports, and
// presets.ttl with one preset per distinct set of program values where the programs keep
// values; for an effect whose editor is the bundle's user interface, also that interface.
// What the plug-in says of itself (its class, comment, licence, maintainer) comes from the
// effect's facts, its version from the suite's (FX_VERSION_MINOR, FX_VERSION_MICRO).
// Linked once per plug-in with that plug-in's effect, and compiled with FX_LV2_URI naming
// the plug-in as its LV2 binary is.
//
//   NAME_lv2_ttl NAME BUNDLE [--ui BINARY] [--ports TABLE]
//                                 writes the files into the folder BUNDLE; with --ui the
//                                 description names the user interface in BINARY (the
//                                 effect must have an editor); with --ports nothing is
//                                 written unless the ports are those TABLE lists, one
//                                 "INDEX SYMBOL" a line in index order ('#' starts a
//                                 comment)
//   NAME_lv2_ttl --param SYMBOL NUMBER
//                                 prints INDEX=VALUE: the parameter's index and the value
//                                 0..1 a port carrying NUMBER sets, as the command-line
//                                 host's --param takes it
#include "audioeffect.h"
#include "lv2_ports.h"
#include "message_box_sink.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#if !defined(FX_VERSION_MINOR) || !defined(FX_VERSION_MICRO)
#error "FX_VERSION_MINOR and FX_VERSION_MICRO give the suite's version"
#endif
#ifndef FX_LV2_URI
#error "FX_LV2_URI must name the plug-in"
#endif

namespace {

// The effect as the module makes it.
class Effect {
public:
    Effect() {
        // Notices an effect shows as it is made are for people using it, not for the build.
        fxplatform::setMessageSink([](void*, const char*, const char*) {}, nullptr);
        effect.reset(createEffect());
        fxplatform::setMessageSink(nullptr, nullptr);
        if (effect && !effect->isComplete()) effect.reset();
    }

    AudioEffect& operator*() const { return *effect; }
    AudioEffect* operator->() const { return effect.get(); }
    explicit operator bool() const { return effect != nullptr; }

private:
    std::unique_ptr<AudioEffect> effect;
};

// A float as a Turtle number that reads back as the same float: the shortest digits that
// do, as a decimal or a double (never an integer literal).
std::string literal(float value) {
    char text[64];
    auto [end, error] = std::to_chars(text, text + sizeof text - 3, value);
    *end = 0;
    if (std::strtof(text, nullptr) != value ||
        static_cast<float>(std::strtod(text, nullptr)) != value)
        std::snprintf(text, sizeof text, "%.17g", double(value));
    std::string shown = text;
    if (shown.find_first_of(".eE") == std::string::npos)
        shown += ".0";
    else if (shown.find_first_of("eE") != std::string::npos && shown.find('.') == std::string::npos)
        shown.insert(shown.find_first_of("eE"), ".0");
    return shown;
}

std::string trimmed(const char* text) {
    if (!text) return {};
    std::string shown = text;
    const auto first = shown.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    const auto last = shown.find_last_not_of(" \t");
    return shown.substr(first, last - first + 1);
}

// A Turtle string.
std::string quoted(const std::string& text) {
    std::string shown = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') shown += '\\';
        if (c == '\n')
            shown += "\\n";
        else
            shown += c;
    }
    return shown + "\"";
}

bool isSymbol(const char* symbol) {
    if (!symbol || !*symbol || std::isdigit(static_cast<unsigned char>(*symbol))) return false;
    for (const char* c = symbol; *c; ++c)
        if (!std::isalnum(static_cast<unsigned char>(*c)) && *c != '_') return false;
    return true;
}

struct AudioPort {
    std::string symbol;
    std::string name;
    // Its channel in its group (pg:left, pg:right, pg:center), empty where it has none.
    std::string designation;
};

// One input or output is a mono group's centre, two a stereo group's left and right; any
// other count is in no group.
std::vector<AudioPort> audioPorts(std::uint32_t count, const char* direction, const char* title) {
    std::vector<AudioPort> ports;
    if (count == 1) {
        ports.push_back({direction, title, "pg:center"});
    } else if (count == 2) {
        ports.push_back({std::string(direction) + "_l", std::string("Left ") + title, "pg:left"});
        ports.push_back({std::string(direction) + "_r", std::string("Right ") + title, "pg:right"});
    } else {
        for (std::uint32_t c = 0; c < count; ++c)
            ports.push_back({std::string(direction) + "_" + std::to_string(c + 1),
                             std::string(title) + " " + std::to_string(c + 1), ""});
    }
    return ports;
}

// The group of an effect's main inputs or outputs, where their count makes one.
struct PortGroup {
    std::string uri;
    const char* classes;
    const char* symbol;
    const char* label;
};

std::optional<PortGroup> groupOf(const std::string& pluginUri, std::uint32_t count, bool input) {
    if (count != 1 && count != 2) return std::nullopt;
    if (input)
        return PortGroup{pluginUri + "#main_in",
                         count == 1 ? "pg:InputGroup , pg:MonoGroup"
                                    : "pg:InputGroup , pg:StereoGroup",
                         "main_in", "Input"};
    return PortGroup{pluginUri + "#main_out",
                     count == 1 ? "pg:OutputGroup , pg:MonoGroup"
                                : "pg:OutputGroup , pg:StereoGroup",
                     "main_out", "Output"};
}

// Every port's symbol in index order: the audio inputs, the audio outputs, the controls,
// the level.
std::vector<std::string> portSymbols(AudioEffect& effect) {
    const fxlv2::Layout layout = fxlv2::layoutOf(effect);
    std::vector<std::string> symbols;
    for (const auto& port : audioPorts(layout.audioInputs, "in", "input"))
        symbols.push_back(port.symbol);
    for (const auto& port : audioPorts(layout.audioOutputs, "out", "output"))
        symbols.push_back(port.symbol);
    for (const params::Parameter& parameter : effect.parameterDescriptions())
        symbols.push_back(parameter.symbol);
    if (layout.levelOutput) symbols.push_back("level");
    return symbols;
}

// The LV2 class of a kind of effect, beside lv2:Plugin; null for none.
const char* classOf(params::PluginFacts::Category category) {
    using Category = params::PluginFacts::Category;
    switch (category) {
    case Category::Delay:
        return "lv2:DelayPlugin";
    case Category::Flanger:
        return "lv2:FlangerPlugin";
    case Category::Phaser:
        return "lv2:PhaserPlugin";
    case Category::Chorus:
        return "lv2:ChorusPlugin";
    case Category::Modulator:
        return "lv2:ModulatorPlugin";
    case Category::Compressor:
        return "lv2:CompressorPlugin";
    case Category::Effect:
        break;
    }
    return nullptr;
}

// A choice: the text the display shows at a position, and the position.
struct ScalePoint {
    std::string label;
    float position;
};

// The texts the display shows at each position from the first to the last, trimmed and
// told apart where two read the same.
std::vector<ScalePoint> choicesOf(AudioEffect& effect, const params::Parameter& parameter) {
    std::vector<ScalePoint> points;
    std::set<std::string> taken;
    const fxlv2::Range range = fxlv2::rangeOf(parameter);
    const std::size_t size = std::min<std::size_t>(effect.programDescription().displaySize, 64);
    for (float position = range.minimum; position <= range.maximum; position += 1.0f) {
        char text[64] = {};
        params::show(parameter.display, effect, fxlv2::portValue(parameter, position), text, size);
        std::string label = trimmed(text);
        if (label.empty()) label = literal(position);
        const std::string base = label;
        for (int n = 2; taken.count(label); ++n)
            label = base + " (" + std::to_string(n) + ")";
        taken.insert(label);
        points.push_back({label, position});
    }
    return points;
}

const char* unitOf(params::Unit unit) {
    switch (unit) {
    case params::Unit::Hertz:
        return "units:hz";
    case params::Unit::Milliseconds:
        return "units:ms";
    case params::Unit::Decibels:
        return "units:db";
    case params::Unit::Percent:
        return "units:pc";
    case params::Unit::Degrees:
        return "units:degree";
    case params::Unit::BeatsPerMinute:
        return "units:bpm";
    case params::Unit::None:
        break;
    }
    return nullptr;
}

struct Preset {
    std::string label;
    std::vector<float> values;
};

// One preset per distinct set of program values, named after the first program that
// has it; none where programs keep no values.
std::vector<Preset> presetsOf(AudioEffect& effect) {
    const params::Programs& bank = effect.programDescription();
    std::vector<Preset> presets;
    if (!bank.keepValues) return presets;
    const auto parameters = static_cast<std::int32_t>(effect.parameterDescriptions().size());
    std::set<std::string> labels;
    for (std::int32_t program = 0; program < bank.count; ++program) {
        std::vector<float> values;
        for (std::int32_t index = 0; index < parameters; ++index)
            values.push_back(effect.factoryValue(program, index));
        bool known = false;
        for (const Preset& preset : presets)
            known = known || preset.values == values;
        if (known) continue;
        std::string label;
        if (!bank.factory.empty()) {
            const std::size_t factory =
                std::min<std::size_t>(static_cast<std::size_t>(program), bank.factory.size() - 1);
            label = trimmed(bank.factory[factory].name);
        }
        if (label.empty()) label = "Program " + std::to_string(program + 1);
        const std::string base = label;
        for (int n = 2; labels.count(label); ++n)
            label = base + " (" + std::to_string(n) + ")";
        labels.insert(label);
        presets.push_back({label, values});
    }
    return presets;
}

const char* const kPrefixes = "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
                              "@prefix foaf: <http://xmlns.com/foaf/0.1/> .\n"
                              "@prefix log: <http://lv2plug.in/ns/ext/log#> .\n"
                              "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                              "@prefix opts: <http://lv2plug.in/ns/ext/options#> .\n"
                              "@prefix pg: <http://lv2plug.in/ns/ext/port-groups#> .\n"
                              "@prefix pprops: <http://lv2plug.in/ns/ext/port-props#> .\n"
                              "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                              "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
                              "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
                              "@prefix ui: <http://lv2plug.in/ns/extensions/ui#> .\n"
                              "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
                              "@prefix urid: <http://lv2plug.in/ns/ext/urid#> .\n\n";

// The user interface of lv2_ui_adapter.cpp: an X11 child of the host's window that needs
// its parent, may tell the host its fixed size, and wants idle calls; it hears of every
// control port (the inputs it shows and the level it meters) as the host's port events.
std::string describeInterface(AudioEffect& effect, const std::string& uri) {
    const fxlv2::Layout layout = fxlv2::layoutOf(effect);
    const auto parameters = effect.parameterDescriptions();
    std::vector<std::string> symbols;
    for (const params::Parameter& parameter : parameters)
        symbols.push_back(parameter.symbol);
    if (layout.levelOutput) symbols.push_back("level");
    std::ostringstream ttl;
    ttl << "\n<" << uri << FXLV2_UI_URI_SUFFIX << ">\n"
        << "    a ui:X11UI ;\n"
        << "    lv2:requiredFeature ui:parent ;\n"
        << "    lv2:optionalFeature ui:resize , ui:fixedSize , ui:noUserResize , "
           "ui:idleInterface ;\n"
        << "    lv2:extensionData ui:idleInterface";
    for (std::size_t k = 0; k < symbols.size(); ++k)
        ttl << (k == 0 ? " ;\n    ui:portNotification " : " , ") << "[\n"
            << "        ui:plugin <" << uri << "> ;\n"
            << "        lv2:symbol " << quoted(symbols[k]) << " ;\n"
            << "        ui:protocol ui:floatProtocol\n"
            << "    ]";
    ttl << " .\n";
    return ttl.str();
}

std::string describePlugin(AudioEffect& effect, const std::string& name, const std::string& uri,
                           bool withInterface) {
    const fxlv2::Layout layout = fxlv2::layoutOf(effect);
    const auto parameters = effect.parameterDescriptions();
    const params::PluginFacts& facts = effect.pluginFacts();
    const auto inputGroup = groupOf(uri, layout.audioInputs, true);
    const auto outputGroup = groupOf(uri, layout.audioOutputs, false);
    std::ostringstream ttl;
    ttl << kPrefixes;
    // A doap:Project as well, which a maintainer and a licence describe.
    ttl << "<" << uri << ">\n"
        << "    a lv2:Plugin , ";
    if (const char* kind = classOf(facts.category)) ttl << kind << " , ";
    ttl << "doap:Project ;\n"
        << "    doap:name " << quoted(name) << " ;\n";
    if (facts.comment) ttl << "    rdfs:comment " << quoted(facts.comment) << " ;\n";
    ttl << "    doap:license <https://spdx.org/licenses/ISC> ;\n"
        << "    doap:maintainer [\n"
        << "        a foaf:Organization ;\n"
        << "        foaf:name \"the fxsuite project\"\n"
        << "    ] ;\n"
        << "    lv2:minorVersion " << FX_VERSION_MINOR << " ;\n"
        << "    lv2:microVersion " << FX_VERSION_MICRO << " ;\n"
        << "    lv2:optionalFeature lv2:hardRTCapable , log:log , urid:map , opts:options ;\n"
        << "    opts:supportedOption <http://lv2plug.in/ns/ext/buf-size#maxBlockLength> ;\n";
    if (inputGroup) ttl << "    pg:mainInput <" << inputGroup->uri << "> ;\n";
    if (outputGroup) ttl << "    pg:mainOutput <" << outputGroup->uri << "> ;\n";
    if (withInterface) ttl << "    ui:ui <" << uri << FXLV2_UI_URI_SUFFIX << "> ;\n";
    ttl << "    lv2:port ";
    std::uint32_t index = 0;
    bool first = true;
    const auto open = [&](const char* classes) {
        ttl << (first ? "[\n" : " , [\n");
        first = false;
        ttl << "        a " << classes << " ;\n"
            << "        lv2:index " << index++ << " ;\n";
    };
    const auto close = [&] { ttl << "    ]"; };
    const auto audio = [&](const AudioPort& port, const std::optional<PortGroup>& group) {
        ttl << "        lv2:symbol " << quoted(port.symbol) << " ;\n"
            << "        lv2:name " << quoted(port.name);
        if (group)
            ttl << " ;\n        pg:group <" << group->uri << "> ;\n"
                << "        lv2:designation " << port.designation;
        ttl << "\n";
        close();
    };
    for (const auto& port : audioPorts(layout.audioInputs, "in", "input")) {
        open("lv2:InputPort , lv2:AudioPort");
        audio(port, inputGroup);
    }
    for (const auto& port : audioPorts(layout.audioOutputs, "out", "output")) {
        open("lv2:OutputPort , lv2:AudioPort");
        audio(port, outputGroup);
    }
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        const params::Parameter& parameter = parameters[i];
        open("lv2:InputPort , lv2:ControlPort");
        std::string label = trimmed(parameter.name);
        if (label.empty()) label = parameter.symbol;
        const fxlv2::Range range = fxlv2::rangeOf(parameter);
        ttl << "        lv2:symbol " << quoted(parameter.symbol) << " ;\n"
            << "        lv2:name " << quoted(label) << " ;\n";
        if (parameter.comment)
            ttl << "        rdfs:comment " << quoted(parameter.comment) << " ;\n";
        ttl << "        lv2:default "
            << literal(
                   fxlv2::portNumber(parameter, effect.storedValue(static_cast<std::int32_t>(i))))
            << " ;\n"
            << "        lv2:minimum " << literal(range.minimum) << " ;\n"
            << "        lv2:maximum " << literal(range.maximum);
        std::vector<std::string> properties;
        switch (parameter.kind) {
        case params::Kind::Toggle:
            properties.push_back("lv2:toggled");
            break;
        case params::Kind::Integer:
            properties.push_back("lv2:integer");
            break;
        case params::Kind::Choices:
            properties.push_back("lv2:integer");
            properties.push_back("lv2:enumeration");
            break;
        case params::Kind::Continuous:
            break;
        }
        if (parameter.logarithmic && range.minimum > 0.0f)
            properties.push_back("pprops:logarithmic");
        for (std::size_t p = 0; p < properties.size(); ++p)
            ttl << (p == 0 ? " ;\n        lv2:portProperty " : " , ") << properties[p];
        if (const char* unit = unitOf(parameter.unit)) ttl << " ;\n        units:unit " << unit;
        // The choices' texts, and a toggle's two.
        if (parameter.kind == params::Kind::Choices || parameter.kind == params::Kind::Toggle) {
            const auto points = choicesOf(effect, parameter);
            for (std::size_t k = 0; k < points.size(); ++k)
                ttl << (k == 0 ? " ;\n        lv2:scalePoint " : " , ") << "[\n"
                    << "            rdfs:label " << quoted(points[k].label) << " ;\n"
                    << "            rdf:value " << literal(points[k].position) << "\n"
                    << "        ]";
        }
        ttl << "\n";
        close();
    }
    if (layout.levelOutput) {
        open("lv2:OutputPort , lv2:ControlPort");
        ttl << "        lv2:symbol \"level\" ;\n"
            << "        lv2:name \"Level\" ;\n"
            << "        lv2:default 0.0 ;\n"
            << "        lv2:minimum 0.0 ;\n"
            << "        lv2:maximum 1.0\n";
        close();
    }
    ttl << " .\n";
    for (const auto& group : {inputGroup, outputGroup})
        if (group)
            ttl << "\n<" << group->uri << ">\n"
                << "    a " << group->classes << " ;\n"
                << "    lv2:symbol " << quoted(group->symbol) << " ;\n"
                << "    rdfs:label " << quoted(group->label) << " .\n";
    if (withInterface) ttl << describeInterface(effect, uri);
    return ttl.str();
}

// uiBinary: the user interface's binary, empty for none.
std::string describeManifest(const std::string& name, const std::string& uri,
                             const std::vector<Preset>& presets, const std::string& uiBinary) {
    std::ostringstream ttl;
    ttl << "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
        << "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
        << "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
        << "@prefix ui: <http://lv2plug.in/ns/extensions/ui#> .\n\n"
        << "<" << uri << ">\n"
        << "    a lv2:Plugin ;\n"
        << "    lv2:binary <" << name << ".so> ;\n"
        << "    rdfs:seeAlso <" << name << ".ttl> .\n";
    if (!uiBinary.empty())
        ttl << "\n<" << uri << FXLV2_UI_URI_SUFFIX << ">\n"
            << "    a ui:X11UI ;\n"
            << "    ui:binary <" << uiBinary << "> ;\n"
            << "    rdfs:seeAlso <" << name << ".ttl> .\n";
    for (std::size_t p = 0; p < presets.size(); ++p)
        ttl << "\n<" << uri << ":preset" << p + 1 << ">\n"
            << "    a pset:Preset ;\n"
            << "    lv2:appliesTo <" << uri << "> ;\n"
            << "    rdfs:seeAlso <presets.ttl> .\n";
    return ttl.str();
}

std::string describePresets(AudioEffect& effect, const std::string& uri,
                            const std::vector<Preset>& presets) {
    const auto parameters = effect.parameterDescriptions();
    std::ostringstream ttl;
    ttl << "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
        << "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
        << "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n";
    for (std::size_t p = 0; p < presets.size(); ++p) {
        ttl << "\n<" << uri << ":preset" << p + 1 << ">\n"
            << "    a pset:Preset ;\n"
            << "    lv2:appliesTo <" << uri << "> ;\n"
            << "    rdfs:label " << quoted(presets[p].label) << " ;\n"
            << "    lv2:port ";
        for (std::size_t i = 0; i < parameters.size(); ++i)
            ttl << (i == 0 ? "[\n" : " , [\n") << "        lv2:symbol "
                << quoted(parameters[i].symbol) << " ;\n"
                << "        pset:value "
                << literal(fxlv2::portNumber(parameters[i], presets[p].values[i])) << "\n"
                << "    ]";
        ttl << " .\n";
    }
    return ttl.str();
}

bool writeFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary);
    file << text;
    file.close();
    if (!file) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

// Whether the effect's ports are those the table lists ("INDEX SYMBOL" a line, in index
// order, '#' to the end of a line a comment); each difference is reported.
bool portsMatch(const std::string& name, AudioEffect& effect, const std::filesystem::path& table) {
    std::ifstream file(table);
    if (!file) {
        std::fprintf(stderr, "%s: cannot read the port table %s\n", name.c_str(), table.c_str());
        return false;
    }
    std::vector<std::string> listed;
    bool readable = true;
    std::string line;
    for (int number = 1; std::getline(file, line); ++number) {
        line = line.substr(0, line.find('#'));
        std::istringstream fields(line);
        std::size_t index = 0;
        std::string symbol, rest;
        if (!(fields >> index)) {
            if (trimmed(line.c_str()).empty()) continue;
        } else if (fields >> symbol && !(fields >> rest) && index == listed.size()) {
            listed.push_back(symbol);
            continue;
        }
        std::fprintf(stderr, "%s:%d: expected \"%zu SYMBOL\"\n", table.c_str(), number,
                     listed.size());
        readable = false;
    }
    if (!readable) return false;
    const std::vector<std::string> ports = portSymbols(effect);
    bool same = true;
    for (std::size_t index = 0; index < std::max(ports.size(), listed.size()); ++index) {
        const char* has = index < ports.size() ? ports[index].c_str() : "(no port)";
        const char* was = index < listed.size() ? listed[index].c_str() : "(not listed)";
        if (std::strcmp(has, was) != 0) {
            std::fprintf(stderr, "%s: port %zu is '%s', the table %s has '%s'\n", name.c_str(),
                         index, has, table.c_str(), was);
            same = false;
        }
    }
    if (!same)
        std::fprintf(stderr,
                     "%s: hosts keep sessions by port symbol and index: keep the ports as "
                     "released, add new ones after them, and list every port in the table\n",
                     name.c_str());
    return same;
}

// uiBinary: the user interface's binary, empty for none; ports: the port table to hold the
// ports to, empty for none.
int writeBundle(const std::string& name, const std::filesystem::path& bundle,
                const std::string& uiBinary, const std::string& ports) {
    Effect effect;
    if (!effect) {
        std::fprintf(stderr, "%s: the effect could not be created\n", name.c_str());
        return 1;
    }
    if (!uiBinary.empty() && !effect->hasEditor()) {
        std::fprintf(stderr, "%s: a user interface needs an effect with an editor\n", name.c_str());
        return 1;
    }
    // Every port's symbol must be one LV2 takes, and no two the same.
    std::set<std::string> symbols{"in", "in_l", "in_r", "out", "out_l", "out_r", "level"};
    for (const params::Parameter& parameter : effect->parameterDescriptions()) {
        if (!isSymbol(parameter.symbol) || !symbols.insert(parameter.symbol).second) {
            std::fprintf(stderr, "%s: the symbol '%s' cannot name a port\n", name.c_str(),
                         parameter.symbol ? parameter.symbol : "(none)");
            return 1;
        }
    }
    if (!ports.empty() && !portsMatch(name, *effect, ports)) return 1;
    const std::string uri = FX_LV2_URI;
    const auto presets = presetsOf(*effect);
    std::filesystem::create_directories(bundle);
    bool written =
        writeFile(bundle / (name + ".ttl"), describePlugin(*effect, name, uri, !uiBinary.empty()));
    if (presets.empty())
        std::filesystem::remove(bundle / "presets.ttl");
    else
        written =
            written && writeFile(bundle / "presets.ttl", describePresets(*effect, uri, presets));
    // The manifest last: it is what the build waits for.
    written = written &&
              writeFile(bundle / "manifest.ttl", describeManifest(name, uri, presets, uiBinary));
    return written ? 0 : 1;
}

int printParameter(const char* symbol, const char* number) {
    Effect effect;
    if (!effect) return 1;
    char* end = nullptr;
    const float shown = std::strtof(number, &end);
    if (end == number || *end != 0) {
        std::fprintf(stderr, "not a number: %s\n", number);
        return 2;
    }
    const auto parameters = effect->parameterDescriptions();
    for (std::size_t index = 0; index < parameters.size(); ++index)
        if (std::strcmp(parameters[index].symbol, symbol) == 0) {
            const float fresh = effect->storedValue(static_cast<std::int32_t>(index));
            std::printf("%zu=%.17g\n", index,
                        double(fxlv2::portValue(parameters[index], shown, fresh)));
            return 0;
        }
    std::fprintf(stderr, "no parameter '%s'\n", symbol);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--param") == 0) return printParameter(argv[2], argv[3]);
    if (argc >= 3 && argv[1][0] != '-') {
        std::string uiBinary, ports;
        bool understood = true;
        for (int k = 3; k < argc; k += 2) {
            const bool valued = k + 1 < argc && *argv[k + 1];
            if (valued && std::strcmp(argv[k], "--ui") == 0 && uiBinary.empty())
                uiBinary = argv[k + 1];
            else if (valued && std::strcmp(argv[k], "--ports") == 0 && ports.empty())
                ports = argv[k + 1];
            else
                understood = false;
        }
        if (understood) return writeBundle(argv[1], argv[2], uiBinary, ports);
    }
    std::fprintf(stderr,
                 "usage: %s NAME BUNDLE [--ui BINARY] [--ports TABLE] | --param SYMBOL NUMBER\n",
                 argv[0]);
    return 2;
}
