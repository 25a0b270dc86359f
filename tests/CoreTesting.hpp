#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Base/ClassIdentity.hpp"
#include "Core.hpp"
#include "Support/CommandLine.hpp"
#include "Support/ScopedEnvironment.hpp"
#include "Support/ScratchDirectory.hpp"

namespace Ovl::Tests
{
	/** @brief The names the test hosts construct the core with; the directories follow from them. */
	inline constexpr auto CoreTestApplication{"CoreTest"};
	inline constexpr auto CoreTestDomain{"example.org"};
	inline constexpr auto CoreTestReverseIdentifier{"org.example.coretest"};

	/**
	 * @brief A scratch home for one core: HOME and the XDG directories point into a fresh directory, and a settings file
	 * keeps the window small. Restored when it goes.
	 */
	class CoreHome final
	{
		public:

			CoreHome ()
			{
				m_environment.set("HOME", (m_root / "home").string());
				m_environment.set("XDG_CONFIG_HOME", (m_root / "config").string());
				m_environment.set("XDG_CACHE_HOME", (m_root / "cache").string());
				m_environment.set("XDG_DATA_HOME", (m_root / "data").string());
				/* The audio service opens OpenAL's silent backend, whatever sound system the machine has. */
				m_environment.set("ALSOFT_CONF", m_root.write("alsoft.conf", "[general]\ndrivers = null\n").string());
				std::filesystem::create_directories(m_root / "home");
				std::filesystem::create_directories(this->configDirectory());
				m_root.write(std::filesystem::path{"config"} / CoreTestReverseIdentifier / "settings.json",
					R"({"Core":{"Video":{"Window":{"Width":160,"Height":120}}}})");
			}

			[[nodiscard]]
			const ScratchDirectory & root () const noexcept { return m_root; }

			[[nodiscard]]
			std::filesystem::path configDirectory () const { return m_root / "config" / CoreTestReverseIdentifier; }

			[[nodiscard]]
			std::filesystem::path cacheDirectory () const { return m_root / "cache" / CoreTestReverseIdentifier; }

			[[nodiscard]]
			std::filesystem::path userDataDirectory () const { return m_root / "data" / CoreTestReverseIdentifier; }

		private:

			ScratchDirectory m_root;
			ScopedEnvironment m_environment;
	};

	/**
	 * @brief A host: its hooks are functions set by the test; by default it starts, accepts every stop and counts its
	 * cycles and the stops it was asked.
	 */
	class TestHost final : public Core
	{
		public:

			explicit TestHost (const Argv & argv, bool resetOutdatedSettings = false, SettingsKeyRestoration restoration = {})
				: Core{argv.count(), argv.values(), CoreTestApplication, Base::Version{1, 0, 0}, "Example", CoreTestDomain, resetOutdatedSettings, std::move(restoration)}
			{
			}

			OVL_DECLARE_CLASS_IDENTITY("TestHost");

			/** @brief Called by onCoreStarted(); its answer is the hook's (true when unset). */
			std::function< bool (TestHost &) > started;

			/** @brief Called once per main-loop cycle. */
			std::function< void (TestHost &) > mainLoopCycle;

			/** @brief Called once per logic cycle, on the logics thread. */
			std::function< void (TestHost &, size_t) > processLogics;

			/** @brief The time of the stop protocol (the steady clock when unset); called on the main thread. */
			std::function< std::chrono::steady_clock::time_point () > stopClock;

			/** @brief Called for each key release the core's own shortcuts leave; its answer is the hook's (false when unset). */
			std::function< bool (int32_t key, int32_t modifiers) > keyRelease;

			/** @brief Given the files left to open (onCoreOpenFiles()); may take some and count those it could not open. */
			std::function< void (TestHost &, std::vector< std::filesystem::path > &) > openFilesHook;

			using Core::countUnopenedFile;

			/** @brief The answer to every stop request. */
			std::atomic_bool acceptStop{true};

			std::atomic_int stopRequests{0};
			std::atomic_int mainLoopCycles{0};
			std::atomic_int pausedCalls{0};
			std::atomic_int resumedCalls{0};
			bool beforeSecondaryServices{false};

			using Core::m_renderOnDemand;
			using Core::m_notifierDisabled;
			using Core::m_mainLoopWait;
			using Core::m_coreShortcutsDisabled;
			using Core::m_pauseOnFocusLoss;
			using Core::m_collisionsEnabled;

		private:

			bool
			onBeforeCoreSecondaryServicesInitialization () override
			{
				return beforeSecondaryServices;
			}

			bool
			onCoreStarted (Arguments & /*arguments*/, Settings & /*settings*/) override
			{
				return started ? started(*this) : true;
			}

			void
			onCoreMainLoopCycle () override
			{
				++mainLoopCycles;

				if ( mainLoopCycle )
				{
					mainLoopCycle(*this);
				}
			}

			void
			onCoreProcessLogics (size_t cycle) override
			{
				if ( processLogics )
				{
					processLogics(*this, cycle);
				}
			}

			bool
			onCoreKeyRelease (int32_t key, int32_t /*scancode*/, int32_t modifiers) override
			{
				return keyRelease ? keyRelease(key, modifiers) : false;
			}

			void
			onCoreOpenFiles (std::vector< std::filesystem::path > & paths) override
			{
				if ( openFilesHook )
				{
					openFilesHook(*this, paths);
				}
			}

			void onCorePaused () override { ++pausedCalls; }

			void onCoreResumed () override { ++resumedCalls; }

			[[nodiscard]]
			std::chrono::steady_clock::time_point
			stopClockNow () const override
			{
				return stopClock ? stopClock() : Core::stopClockNow();
			}

			bool
			onBeforeCoreStop () override
			{
				++stopRequests;

				return acceptStop.load();
			}
	};
}
