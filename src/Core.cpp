/*
 * Builds the engine core, brings its base level up, takes it down again, and holds the tables of
 * command-line options and shortcuts. The constructor either prepares the help alone or runs
 * initializeBaseLevel(), and the outcome stays in m_helpRequested, m_startState and
 * m_oneShotExecuted. The option table fills m_lexicon, from which the parser's list of switches,
 * the known-option test and the unknown-option warning are derived, so it is filled before the
 * arguments are parsed. The console, resource and user services share m_primaryServiceList, which
 * the destructor walks backwards before it stops the primary services they were built on.
 */
#include "Core.hpp"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <string_view>

#include "Arguments.hpp"
#include "Console/CommandResult.hpp"
#include "Base/Locale.hpp"
#include "Base/String.hpp"
#include "FileSystem.hpp"
#include "Animations/Containers.hpp"
#include "Audio/Containers.hpp"
#include "Graphics/Containers.hpp"
#include "Graphics/Geometry/Containers.hpp"
#include "Graphics/Material/Containers.hpp"
#include "Graphics/Renderable/Containers.hpp"
#include "Scenes/Containers.hpp"
#include "Net/APIClient.hpp"
#include "Net/Manager.hpp"
#include "Settings.hpp"
#include "Tracer.hpp"

namespace Ovl
{
	namespace
	{
		/* The options the engine's services read that the help does not list (diagnostics, tools, the version): the
		 * switches, which take no value, then those that take one. */
		constexpr const char * UndocumentedSwitches[]{
			// These names go both to the parser, through engineSwitches(), and to knownOptions().
			// An option that takes a value does not belong here: the parser would be told that the
			// item after it is not its value.
			Core::VersionOption, "--verbose", "-q", "--disable-tracing", "--disable-log", "--standalone", "--show-rendering-stats",
			"--clear-renderer-cache", Vulkan::Instance::DebugOption, Physics::Manager::DisableAccelerationOption,
			/* The geometry printer of the tools mode. */
			"--enable-normals", "--enable-tangent-space", "--enable-tex-coords", "--enable-3d-tex-coords"};
		// Read by knownOptions() alone. These names are not declared to the parser as switches, so
		// the item after one of them can still be its value.
		constexpr const char * UndocumentedValuedOptions[]{
			Vulkan::Instance::APITargetOption,
			/* The geometry printer of the tools mode. */
			"--shape", "--size", "--length", "--quality", "-o", "--output-file"};

		/* The longest part of an unknown option's name repeated in its warning and compared with the known names. */
		constexpr size_t MaxQuotedOptionName{64};

		/* Every option name of a lexicon, with its dashes: "--" + long name, "-" + letter; only its switches (the options
		 * shown without a value) when asked. */
		void
		appendOptionNames (const Help::Lexicon & lexicon, std::vector< std::string > & names, bool switchesOnly = false)
		{
			for ( const auto & argument : lexicon.arguments() )
			{
				// An option counts as a switch when it was registered without a value name.
				// "window-less" passes this test, while "enable-log" with its FILE_PATH is
				// skipped.
				if ( switchesOnly && !argument.valueNames().empty() )
				{
					continue;
				}

				if ( !argument.longName().empty() )
				{
					names.emplace_back("--" + argument.longName());
				}

				// A zero letter means that the option has no short form: "help" with 'h' gives
				// "--help" and "-h", while "show-core-infos" with 0 gives its long name alone.
				if ( argument.shortName() != 0 )
				{
					// The braces build a string of two characters, the dash and the letter. With
					// parentheses, the dash's character code would be taken as a repeat count.
					names.emplace_back(std::string{'-', argument.shortName()});
				}
			}
		}
	}

	// Members are built in the order the class declares them, whatever the order written here, and
	// many take an earlier one as argument: m_window needs m_vulkanInstance, and m_renderer needs
	// both. A failed start does not throw: the object is complete, so the destructor runs and
	// stops what had started.
	Core::Core (int argc, const char * const * argv, const char * applicationName, const Base::Version & applicationVersion, const char * organizationName, const char * domainName, bool resetOutdatedSettings, SettingsKeyRestoration restoration)
		: KeyboardListenerInterface{true, false, false},
		ControllableTrait{TracerTag},
		m_identification{applicationName, applicationVersion, organizationName, domainName},
		m_primaryServices{argc, argv, m_identification},
		m_consoleController{m_primaryServices},
		m_resourceManager{m_primaryServices},
		m_user{m_primaryServices},
		m_platformManager{m_primaryServices},
		m_vulkanInstance{m_identification, m_primaryServices, false},
		m_window{m_primaryServices, m_vulkanInstance, m_identification},
		m_inputManager{m_primaryServices, m_window},
		m_renderer{m_primaryServices, m_resourceManager, m_vulkanInstance, m_window},
		m_physicsManager{m_primaryServices, m_vulkanInstance},
		m_systemNotification{m_primaryServices.settings(), m_window},
		m_overlayManager{m_primaryServices, m_resourceManager},
		m_notifier{m_overlayManager},
		m_audioManager{m_primaryServices, m_resourceManager},
		m_sceneManager{m_primaryServices, m_resourceManager, m_inputManager, m_audioManager, m_notifier},
		m_settingsKeyRestoration{std::move(restoration)},
		m_resetOutdatedSettings{resetOutdatedSettings}
	{
		/* Help needs none of the services: nothing starts and nothing is written, so the help is all such a run prints. */
		if ( argc > 1 && argv != nullptr && std::any_of(argv + 1, argv + argc, [] (const char * item) {
			// The raw items are searched because the argument service is not initialized yet. The
			// match is exact, and the null test comes first because a string_view cannot be built
			// from a null pointer. The argc test above keeps argv + 1 from passing the end of the
			// range.
			return item != nullptr && (std::string_view{item} == "-h" || std::string_view{item} == "--help");
		}) )
		{
			// The destructor reads this flag to skip the whole stop sequence. The lexicon is still
			// filled, since the help text comes from it.
			m_helpRequested = true;
			this->fillLexicon();

			return;
		}

		/* Before the console servers and the first thread start: from now on a termination signal is a stop request. */
		m_signalCatcher.emplace();
		m_brokenPipeCatcher.emplace();

		/* Started with the core and idle until run() watches its stops: the threads that run() starts are its own. */
		static_cast< void >(m_stopWatchdog.start());

		if ( !this->initializeBaseLevel() )
		{
			// Set for a false return only. One-shot runs return true and are told apart by
			// m_oneShotExecuted.
			m_startState = StartState::Aborted;

			TraceFatal{TracerTag} << "The engine could not start (base level) : the application must exit.";
		}
	}

	// Stops in the reverse order of the start: the user and secondary services, the links to the
	// console, the services of the base level, then the primary services. Each stage tests what
	// was really started, because the start may have ended at any step of initializeBaseLevel().
	Core::~Core ()
	{
		if ( m_helpRequested )
		{
			return;
		}

		/* After a run, the services and the device go within the stop's time too, counted from here. */
		this->boundStop(StopDeadline::Origin::StopSequence);

		// Both lists are empty when the run ended at the base level, so terminate() is left out
		// then.
		if ( !m_userServices.empty() || !m_secondaryServices.empty() )
		{
			static_cast< void >(this->terminate());
		}

		// One-shot runs return before the console controller is initialized, so there is nothing
		// to undo for them. These two calls mirror observe() and registerToConsole() in
		// initializeBaseLevel().
		if ( m_consoleController.usable() )
		{
			this->forget(&m_consoleController);
			this->unregisterFromParent();
		}

		this->forget(&m_primaryServices.netManager());

		int failures = 0;

		// Walked backwards so that a service stops before those started ahead of it, which it may
		// still use.
		for ( auto service = m_primaryServiceList.rbegin(); service != m_primaryServiceList.rend(); ++service )
		{
			/* The resource manager stopped before the renderer already. */
			if ( !(*service)->usable() )
			{
				continue;
			}

			this->terminateService(**service, " primary service terminated gracefully!", " primary service failed to terminate properly!", failures);
		}

		m_primaryServiceList.clear();

		{
			// This wait lasts for the enclosing block, so it covers terminate() alone. The one
			// emplaced below is a member and outlives the destructor's body.
			const StopWatchdog::Wait wait{m_stopWatchdog, "the primary services to stop (the worker pool's tasks among them)"};

			// Comes after the loop because the services stopped there were built with a reference
			// to m_primaryServices.
			m_primaryServices.terminate();
		}

		TraceSuccess{TracerTag} << "*** Core level terminated ***";

		/* The members go next, the graphics device among them: a stop still running stays bounded until they are gone. */
		m_destructionWait.emplace(m_stopWatchdog, "the engine's services to be destroyed (the graphics device among them)");
	}

	// Runs once per run: the constructor calls it for help and returns, otherwise
	// initializeBaseLevel() does. A second call on the same object would register each entry
	// again.
	void
	Core::fillLexicon ()
	{
		using Input::Key;

		struct Entry
		{
			const char * longName;
			char shortName;
			// Null for a switch. This decides more than the help text: an entry without a value
			// name is declared to the parser as a switch by engineSwitches().
			const char * valueName;
			const char * description;
		};

		// A new row becomes a known option by itself, with no second list to update. Names are
		// written without dashes, which appendOptionNames() adds.
		static constexpr Entry ArgumentEntries[]{
			{"help", 'h', nullptr, "Show this help."},
			{"show-core-infos", 0, nullptr, "Show information about the Core system in terminal."},
			{"show-input-infos", 0, nullptr, "Show information about the input system in terminal."},
			{"show-resources-infos", 0, nullptr, "Show information about the resource system in terminal."},
			{"show-audio-infos", 0, nullptr, "Show information about the audio system in terminal."},
			{"show-video-infos", 0, nullptr, "Show information about the video system in terminal."},
			{"show-all-infos", 0, nullptr, "Show information about all systems in terminal."},
			{"window-less", 'W', nullptr, "Disable the window for server version."},
			{"disable-audio", 0, nullptr, "Disable audio layer."},
			{"enable-remote-console", 0, "PORT", "Open the remote console for this run only, on 127.0.0.1:PORT; the settings are not written."},
			{"enable-mcp", 0, "PORT", "Start the MCP server for this run only, on 127.0.0.1:PORT; the settings are not written."},
			{"set-vk-layers", 0, "LAYERS", "Override the Vulkan validation layers for this run only; the settings are neither read nor written. LAYERS is a comma-separated list, an empty value runs without any layer."},
			{"filter-tags", 0, "TAG", "Display only logs which tags appears. TAG is a list of words separated by comma."},
			{"settings-filepath", 0, "FILE_PATH", "Use an existing core settings file at FILE_PATH (writable). The engine stops if it does not exist."},
			{"settings-filename", 0, "FILE_NAME", "Use an existing alternate settings file FILE_NAME in the configuration directory instead of 'settings.json'. The engine stops if it does not exist."},
			{"disable-settings-autosave", 0, nullptr, "Disable the generation or the saving of settings files."},
			{"enable-log", 'l', "FILE_PATH", "Enable log writing."},
			{"add-data-directory", 0, "DIRECTORY_PATH", "Add a custom data directory."},
			{"cache-directory", 0, "DIRECTORY_PATH", "Force the use of a cache directory overriding every others (created if missing; its parent must exist)."},
			{"config-directory", 0, "DIRECTORY_PATH", "Force the use of a config directory overriding every others (created if missing; its parent must exist)."},
			{"data-directory", 0, "DIRECTORY_PATH", "Force the use of a data directory overriding every others."},
			{"tools-mode", 't', "TOOL", "Execute a specific tool."},
			{"wipe-local-data", 0, nullptr, "List local data that would be wiped (dry run). Settings are preserved."},
			{"wipe-local-data-confirm", 0, nullptr, "Wipe all local data (cache and user data directories). Settings are preserved. The application exits immediately."},
			{"reset-settings", 0, nullptr, "Backup and reset the settings file. The application exits immediately."}};

		for ( const auto & entry : ArgumentEntries )
		{
			std::vector< std::string > valueNames;

			// For a switch the vector stays empty, which is what appendOptionNames() tests.
			if ( entry.valueName != nullptr )
			{
				valueNames.emplace_back(entry.valueName);
			}

			m_lexicon.registerArgument(entry.description, entry.longName, entry.shortName, std::move(valueNames));
		}

		// A row holds a key and its description but no action, so changing one alters the help and
		// not what the key does.
		struct Shortcut
		{
			Key key;
			// A mask of Help flags, combined with a bitwise or. F12 is listed twice and differs by
			// this field alone: Shift for the screenshot, Shift and Control for the recording.
			uint32_t modifiers;
			const char * description;
		};

		static constexpr Shortcut ShortcutEntries[]{
			{Input::KeyEscape, Help::Shift, "Quit the application."},
			{Input::KeyF1, Help::Shift, "Print the active scene content in console."},
			{Input::KeyF2, Help::Shift, "Toggle the physical camera panel (requires ImGui)."},
			{Input::KeyF3, Help::Shift, "Toggle scene editor mode."},
			{Input::KeyF4, Help::Shift, "Reset the window size to defaults."},
			{Input::KeyF5, Help::Shift, "Open settings file in text editor."},
			{Input::KeyF6, Help::Shift, "Open file explorer to application configuration directory."},
			{Input::KeyF7, Help::Shift, "Open file explorer to application cache directory."},
			{Input::KeyF8, Help::Shift, "Open file explorer to application user data directory."},
			{Input::KeyF9, Help::Shift, "Clean up unused resources from managers."},
			{Input::KeyF10, Help::Shift, "Open the remote console (TCP) live on a port asked in a dialog, or close it."},
			{Input::KeyF11, Help::Shift, "Toggle the window fullscreen mode."},
			{Input::KeyF12, Help::Shift, "Take a screenshot."},
			{Input::KeyF12, Help::Shift | Help::Control, "Toggle video recording."},
			{Input::KeyC, Help::Shift, "Trigger a RenderDoc frame capture."}};

		for ( const auto & shortcut : ShortcutEntries )
		{
			m_lexicon.registerShortcut(shortcut.description, shortcut.key, shortcut.modifiers);
		}
	}

	// Returns false when the primary services, the console controller or the resource manager
	// fail, which aborts the start. A failing user service is logged and the start goes on.
	// One-shot options return true early, leaving the console and the resources unstarted.
	bool
	Core::initializeBaseLevel ()
	{
		// Done before the primary services start, so that the floats they read or write use a
		// point as decimal separator.
		if ( Base::Locale::enforceNumericC() )
		{
			TraceWarning{TracerTag} << "The C numeric locale was not 'C' when the engine started: something already called setlocale() in this process. "
				"Restored, but any float parsed or written before this point may have used a comma as decimal separator.";
		}

		TraceInfo{TracerTag} << "\nEngine\t  : " << m_identification.engineIdentification() << "\nApplication : " << m_identification.applicationIdentification() << "\nReverse ID  : " << m_identification.reverseIdentifier() << "\n";

		// Has to come before engineSwitches() below, which reads m_lexicon: with an empty lexicon
		// the parser would learn the undocumented switches alone.
		this->fillLexicon();

		/* A switch keeps its meaning with an item after it ("-W box.obj"): the parse knows the engine's switches. */
		m_primaryServices.arguments().declareSwitches(this->engineSwitches());

		if ( !m_primaryServices.initialize() )
		{
			TraceFatal{TracerTag} << "Unable to initialize primary services !";

			return false;
		}

		TraceSuccess{TracerTag} << "Primary services up !";

		// Placed before the one-shot returns, so the forget() in the destructor has its
		// counterpart in those runs too.
		this->observe(&m_primaryServices.netManager());

		const auto & arguments = m_primaryServices.arguments();

		/* The one-shot options (help was answered before anything started): the first present does all the work of this run. */
		if ( arguments.isSwitchPresent(VersionOption) )
		{
			std::cout << m_identification.applicationIdentification() << '\n' << m_identification.engineIdentification() << std::endl;
			m_oneShotExecuted = true;

			return true;
		}

		// Tested before the dry run: when both options are given, the wipe is carried out. The
		// argument is the dry-run flag, false here and true for the listing below.
		if ( arguments.isSwitchPresent("--wipe-local-data-confirm") )
		{
			this->executeWipeLocalData(false);
			m_oneShotExecuted = true;

			return true;
		}

		if ( arguments.isSwitchPresent("--wipe-local-data") )
		{
			this->executeWipeLocalData(true);
			m_oneShotExecuted = true;

			return true;
		}

		if ( arguments.isSwitchPresent("--reset-settings") )
		{
			this->executeResetSettings();
			m_oneShotExecuted = true;

			return true;
		}

		// Comes after the one-shot options, which leave the settings out of this check, and before
		// the services below are initialized.
		if ( m_resetOutdatedSettings )
		{
			this->resetSettingsIfOutdated();
		}

		if ( !m_consoleController.initialize(m_primaryServiceList) )
		{
			TraceFatal{TracerTag} << m_consoleController.name() << " service failed to execute !";

			return false;
		}

		TraceSuccess{TracerTag} << m_consoleController.name() << " service up !";

		this->registerToConsole(m_consoleController);
		this->observe(&m_consoleController);
		/* A queued MCP request or remote-console line ends the main loop's event wait at once. */
		m_consoleController.setWakeUp([] { wakeUpMainLoop(); });

		/* The resource classes built so far, each subsystem its own, in the order of the container table. */
		Animations::declareContainers(m_resourceManager);
		Audio::declareContainers(m_resourceManager);
		Graphics::declareContainers(m_resourceManager);
		Graphics::Geometry::declareContainers(m_resourceManager);
		Graphics::Material::declareContainers(m_resourceManager);
		Graphics::Renderable::declareContainers(m_resourceManager);
		// Declared apart from the other Graphics containers to keep its place in the table, after
		// the renderables.
		Graphics::declareCloudShapeContainer(m_resourceManager);
		Scenes::declareContainers(m_resourceManager);

		if ( !m_resourceManager.initialize(m_primaryServiceList) )
		{
			TraceFatal{TracerTag} << m_resourceManager.name() << " service failed to execute !";

			// The console controller is already up at this point. The destructor finds it usable
			// and detaches and stops it.
			return false;
		}

		m_resourceManager.registerToObject(*this);

		TraceSuccess{TracerTag} << m_resourceManager.name() << " service up !";

		if ( m_user.initialize(m_primaryServiceList) )
		{
			TraceSuccess{TracerTag} << m_user.name() << " service up !";
		}
		else
		{
			TraceError{TracerTag} << m_user.name() << " service failed to execute !";
		}

		auto & settings = m_primaryServices.settings();

		// The setting stands first in the condition, so getOrSetDefault() is called even when a
		// switch alone would decide.
		if ( settings.getOrSetDefault< bool >(ShowInformationKey, false) || arguments.isSwitchPresent("--show-all-infos") || arguments.isSwitchPresent("--show-core-infos") )
		{
			TraceInfo{TracerTag} << m_primaryServices.information();
		}

		if ( settings.getOrSetDefault< bool >(EnableStatisticsKey, false) || arguments.isSwitchPresent("--show-rendering-stats") )
		{
			TraceInfo{TracerTag} << "Graphics rendering statistics enabled.";

			m_statisticsEnabled = true;
		}

		/* A tools-mode run runs a tool and nothing else: without a name, run() lists the tools and fails. */
		if ( const auto tool = arguments.get(ToolsArg, ToolsLongArg); tool.has_value() || arguments.isSwitchPresent(ToolsArg, ToolsLongArg) )
		{
			// With "-t printGeometry" the value is found and executeToolsMode() runs that tool.
			// With "-t" alone the switch test still selects this state, and executeToolsMode()
			// falls through to its list and returns ExitFailure.
			m_startState = StartState::Tools;

			if ( !tool.has_value() || tool->empty() )
			{
				TraceError{TracerTag} << "The tools mode needs a tool name (" << ToolsArg << " <name> or " << ToolsLongArg << "=<name>) !";
			}
		}

		TraceSuccess{TracerTag} << "*** Core level created ***";

		return true;
	}

	// Gives the names with their dashes: "--window-less" and "-W" are in, "--enable-log" and "-l"
	// are not, as they take a value. The host's switches are left to declareHostSwitches().
	std::vector< std::string >
	Core::engineSwitches () const
	{
		std::vector< std::string > names;
		appendOptionNames(m_lexicon, names, true);
		names.insert(names.end(), std::begin(UndocumentedSwitches), std::end(UndocumentedSwitches));

		return names;
	}

	// Built anew at each call, so it follows what the host has added to m_hostLexicon by then. The
	// list is neither sorted nor rid of duplicates, which a plain search does not mind.
	std::vector< std::string >
	Core::knownOptions () const
	{
		std::vector< std::string > known;
		appendOptionNames(m_lexicon, known);
		appendOptionNames(m_hostLexicon, known);
		known.insert(known.end(), std::begin(UndocumentedSwitches), std::end(UndocumentedSwitches));
		known.insert(known.end(), std::begin(UndocumentedValuedOptions), std::end(UndocumentedValuedOptions));

		return known;
	}

	// The name must carry its dashes and match exactly: "--window-less" is known, "window-less" is
	// not.
	bool
	Core::isKnownOption (std::string_view name) const
	{
		const auto known = this->knownOptions();

		return std::ranges::find(known, name) != known.cend();
	}

	// Needs m_hostLexicon to be filled first, since it declares what that lexicon holds at the
	// time of the call.
	void
	Core::declareHostSwitches ()
	{
		std::vector< std::string > names;
		appendOptionNames(m_hostLexicon, names, true);

		m_primaryServices.arguments().declareSwitches(names);
	}

	void
	Core::warnOfUnknownOptions () const
	{
		const auto known = this->knownOptions();

		// The views borrow the characters of the strings in known, which therefore has to outlive
		// them unchanged.
		const std::vector< std::string_view > knownViews{known.cbegin(), known.cend()};
		const auto & arguments = m_primaryServices.arguments();
		std::vector< std::string_view > given;

		// The argument service keeps switches and options with a value in two collections. Both
		// are gathered here, so a mistyped name is found in either form.
		for ( const auto & name : arguments.switches() )
		{
			given.emplace_back(name);
		}

		for ( const auto & entry : arguments.arguments() )
		{
			given.emplace_back(entry.first);
		}

		for ( const auto name : given )
		{
			if ( std::ranges::find(known, name) != known.cend() )
			{
				continue;
			}

			// Shorter names are kept whole; one of 80 characters is shown by its first 64.
			const auto quoted = name.substr(0, MaxQuotedOptionName);
			const auto nearest = Base::String::nearestName(name, knownViews, "-");

			// An empty result means that no known name was close enough to suggest, so the warning
			// points to the help instead.
			if ( nearest.empty() )
			{
				TraceWarning{TracerTag} << "Unknown option '" << quoted << "' ignored (--help lists the options).";
			}
			else
			{
				TraceWarning{TracerTag} << "Unknown option '" << quoted << "' ignored: did you mean '" << nearest << "' ?";
			}
		}
	}

	void
	Core::onCoreShaderCompilationFailed (const std::string & shaderName, const std::string & report)
	{
		TraceError{TracerTag} << "Shader '" << shaderName << "' compilation failed!";

		// The full report goes to the core's message queue, while the log line above carries the
		// shader's name alone.
		this->queueCoreMessage(report);
	}

	uint32_t
	Core::targetVulkanAPIVersion () const
	{
		// The arguments are variant, major, minor and patch: Vulkan 1.3.0, packed as (1 << 22) |
		// (3 << 12) = 4206592. Compare it with values packed by the same macro.
		return VK_MAKE_API_VERSION(0, 1, 3, 0);
	}
}
