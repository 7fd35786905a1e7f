#include "tools/options/ToolOptions.h"

#include <glib.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <deque>
#include <exception>
#include <sstream>

namespace sivo::tools {

struct ToolOptions::Impl {
    enum class Kind { flag, text, integer, number };
    struct Option {
        Kind kind = Kind::flag;
        std::string name;
        char shortName = 0;
        std::string valueName;
        std::string help;
        void* target = nullptr;
        std::int64_t integerMin = 0, integerMax = 0;
        double numberMin = 0, numberMax = 0;
        // What GLib fills in, or the callback's parsed value, kept until the whole
        // command line has been read.
        gboolean flagStore = FALSE;
        gchar* textStore = nullptr;
        std::optional<std::int64_t> integerStore;
        std::optional<double> numberStore;
    };

    Option& add(Kind kind, const std::string& name, char shortName, const std::string& valueName,
                const std::string& help, void* target) {
        Option& option = options.emplace_back();
        option.kind = kind;
        option.name = name;
        option.shortName = shortName;
        option.valueName = valueName;
        option.help = help;
        option.target = target;
        return option;
    }

    std::string program;
    std::string parameters;
    std::string summary;
    std::string description;
    std::deque<Option> options;  // stable addresses for GLib
    gboolean helpWanted = FALSE;

    ~Impl() { clearStores(); }

    void clearStores() {
        helpWanted = FALSE;
        for (auto& option : options) {
            option.flagStore = FALSE;
            g_free(option.textStore);
            option.textStore = nullptr;
            option.integerStore.reset();
            option.numberStore.reset();
        }
    }

    Option* find(const char* given) {
        const std::string name(given);
        for (auto& option : options) {
            if (name == "--" + option.name) return &option;
            if (option.shortName && name == std::string("-") + option.shortName) return &option;
        }
        return nullptr;
    }

    // Integers and decimals are read whole here (GLib's own reading takes "1e3" as
    // 1 for a decimal and has no ranges).
    static gboolean readValue(const gchar* optionName, const gchar* value, gpointer data, GError** error) {
        auto* self = static_cast<Impl*>(data);
        Option* option = self->find(optionName);
        if (!option || !value) return FALSE;
        const std::string text(value);
        const char* begin = text.data();
        const char* end = text.data() + text.size();
        auto refuse = [&](const std::string& why) {
            g_set_error(error, G_OPTION_ERROR, G_OPTION_ERROR_BAD_VALUE, "%s: %s", optionName, why.c_str());
            return FALSE;
        };
        if (option->kind == Kind::integer) {
            std::int64_t parsed = 0;
            const auto [at, failure] = std::from_chars(begin + (text.starts_with('+') ? 1 : 0), end, parsed);
            if (text.empty() || failure == std::errc::invalid_argument || at != end)
                return refuse("\"" + text + "\" is not a whole number");
            if (failure == std::errc::result_out_of_range || parsed < option->integerMin || parsed > option->integerMax)
                return refuse(text + " is out of range (" + std::to_string(option->integerMin) + " to " +
                              std::to_string(option->integerMax) + ")");
            option->integerStore = parsed;
            return TRUE;
        }
        double parsed = 0;
        const auto [at, failure] = std::from_chars(begin + (text.starts_with('+') ? 1 : 0), end, parsed);
        if (text.empty() || failure == std::errc::invalid_argument || at != end || std::isnan(parsed))
            return refuse("\"" + text + "\" is not a number");
        if (failure == std::errc::result_out_of_range || !(parsed >= option->numberMin) ||
            !(parsed <= option->numberMax)) {
            std::ostringstream range;
            range << text << " is out of range (" << option->numberMin << " to " << option->numberMax << ")";
            return refuse(range.str());
        }
        option->numberStore = parsed;
        return TRUE;
    }

    // A context over the options; GLib's own help is off so that the usage goes out
    // untouched by the locale's character set.
    GOptionContext* makeContext() {
        std::vector<GOptionEntry> entries;
        entries.push_back({"help", 'h', 0, G_OPTION_ARG_NONE, &helpWanted, "show this help and exit", nullptr});
        for (auto& option : options) {
            GOptionEntry entry{option.name.c_str(),
                               option.shortName,
                               0,
                               G_OPTION_ARG_NONE,
                               nullptr,
                               option.help.c_str(),
                               option.valueName.empty() ? nullptr : option.valueName.c_str()};
            switch (option.kind) {
                case Kind::flag: entry.arg_data = &option.flagStore; break;
                case Kind::text:
                    entry.arg = G_OPTION_ARG_FILENAME;  // bytes as given, no conversion
                    entry.arg_data = &option.textStore;
                    break;
                case Kind::integer:
                case Kind::number:
                    entry.arg = G_OPTION_ARG_CALLBACK;
                    entry.arg_data = reinterpret_cast<gpointer>(&Impl::readValue);
                    break;
            }
            entries.push_back(entry);
        }
        entries.push_back({nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr});

        GOptionContext* context = g_option_context_new(parameters.empty() ? nullptr : parameters.c_str());
        g_option_context_set_help_enabled(context, FALSE);
        if (!summary.empty()) g_option_context_set_summary(context, summary.c_str());
        if (!description.empty()) g_option_context_set_description(context, description.c_str());
        GOptionGroup* group = g_option_group_new(program.c_str(), "", "", this, nullptr);
        g_option_group_add_entries(group, entries.data());
        g_option_context_set_main_group(context, group);
        return context;
    }

    void commit(std::vector<std::string>& given) {
        for (auto& option : options) {
            if (option.flagStore || option.textStore || option.integerStore || option.numberStore)
                given.push_back(option.name);
            switch (option.kind) {
                case Kind::flag:
                    if (option.flagStore) *static_cast<bool*>(option.target) = true;
                    break;
                case Kind::text:
                    if (option.textStore) *static_cast<std::string*>(option.target) = option.textStore;
                    break;
                case Kind::integer:
                    if (option.integerStore) *static_cast<std::int64_t*>(option.target) = *option.integerStore;
                    break;
                case Kind::number:
                    if (option.numberStore) *static_cast<double*>(option.target) = *option.numberStore;
                    break;
            }
        }
    }
};

ToolOptions::ToolOptions(std::string program, std::string parameters, std::string summary, std::string description)
    : impl_(std::make_unique<Impl>()) {
    impl_->program = std::move(program);
    impl_->parameters = std::move(parameters);
    impl_->summary = std::move(summary);
    impl_->description = std::move(description);
}

ToolOptions::~ToolOptions() = default;

ToolOptions& ToolOptions::flag(const std::string& name, char shortName, const std::string& help, bool& value) {
    impl_->add(Impl::Kind::flag, name, shortName, "", help, &value);
    return *this;
}

ToolOptions& ToolOptions::text(const std::string& name, char shortName, const std::string& valueName,
                               const std::string& help, std::string& value) {
    impl_->add(Impl::Kind::text, name, shortName, valueName, help, &value);
    return *this;
}

ToolOptions& ToolOptions::integer(const std::string& name, char shortName, const std::string& valueName,
                                  const std::string& help, std::int64_t& value, std::int64_t min, std::int64_t max) {
    auto& option = impl_->add(Impl::Kind::integer, name, shortName, valueName, help, &value);
    option.integerMin = min;
    option.integerMax = max;
    return *this;
}

ToolOptions& ToolOptions::number(const std::string& name, char shortName, const std::string& valueName,
                                 const std::string& help, double& value, double min, double max) {
    auto& option = impl_->add(Impl::Kind::number, name, shortName, valueName, help, &value);
    option.numberMin = min;
    option.numberMax = max;
    return *this;
}

std::optional<int> ToolOptions::parse(int argc, char** argv) {
    return parse(std::vector<std::string>(argv, argv + argc));
}

std::optional<int> ToolOptions::parse(const std::vector<std::string>& argv, std::ostream& out, std::ostream& err) {
    // The usage line names the tool, wherever it was started from.
    g_set_prgname(impl_->program.c_str());
    impl_->clearStores();
    arguments_.clear();
    given_.clear();
    GOptionContext* context = impl_->makeContext();
    gchar** strv = g_new0(gchar*, argv.size() + 2);
    strv[0] = g_strdup(argv.empty() ? impl_->program.c_str() : argv[0].c_str());
    for (std::size_t i = 1; i < argv.size(); ++i) strv[i] = g_strdup(argv[i].c_str());
    GError* error = nullptr;
    const bool parsed = g_option_context_parse_strv(context, &strv, &error);
    std::optional<int> status;
    if (!parsed) {
        status = refuse(error ? error->message : "cannot read the command line", err);
    } else if (impl_->helpWanted) {
        gchar* text = g_option_context_get_help(context, TRUE, nullptr);
        const std::string help(text);
        g_free(text);
        out << help << (help.ends_with('\n') ? "" : "\n") << std::flush;
        status = 0;
    } else {
        bool optionsEnded = false;
        for (gchar** arg = strv + 1; *arg; ++arg) {
            // GLib keeps "--" when what follows looks like options; it only ends them.
            if (!optionsEnded && std::string(*arg) == "--") {
                optionsEnded = true;
                continue;
            }
            arguments_.emplace_back(*arg);
        }
        impl_->commit(given_);
    }
    if (error) g_error_free(error);
    g_strfreev(strv);
    g_option_context_free(context);
    impl_->clearStores();
    return status;
}

bool ToolOptions::given(const std::string& name) const {
    return std::find(given_.begin(), given_.end(), name) != given_.end();
}

int ToolOptions::refuse(const std::string& message, std::ostream& err) const {
    err << impl_->program << ": " << message << "\n"
        << "Try \"" << impl_->program << " --help\" for more information.\n"
        << std::flush;
    return 2;
}

std::string ToolOptions::help() const {
    g_set_prgname(impl_->program.c_str());
    GOptionContext* context = impl_->makeContext();
    gchar* text = g_option_context_get_help(context, TRUE, nullptr);
    std::string help(text);
    g_free(text);
    g_option_context_free(context);
    return help;
}

int guardedMain(const std::string& program, const std::function<int()>& body, std::ostream& err) {
    try {
        return body();
    } catch (const std::exception& error) {
        err << program << ": " << error.what() << std::endl;
    } catch (...) {
        err << program << ": unexpected failure" << std::endl;
    }
    return 1;
}

}  // namespace sivo::tools
