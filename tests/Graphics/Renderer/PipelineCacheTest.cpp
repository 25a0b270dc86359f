/*
 * Starts and stops a window-less renderer several times on one scratch home and checks what its
 * stored pipeline cache becomes from run to run. The fixture's run() does one cycle: it prepares
 * the services, lets a test change settings, starts the renderer, notes its cache directory, runs
 * the checks while the device lives, then stops, which normally saves the cache. Between runs the
 * tests edit the cache, marker and lock files, using fixed header offsets. Those paths build on
 * the noted directory, so a test needs one successful run before it touches them. Results are read
 * from the restore counter, the files and the captured traces.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Base/FileLock.hpp"
#include "Base/NonCryptographicHash.hpp"
#include "FileSystem.hpp"
#include "Settings.hpp"
#include "Support/RendererTesting.hpp"
#include "Support/ScopedEnvironment.hpp"
#include "Support/ScratchDirectory.hpp"
#include "Support/TraceCapture.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/PhysicalDevice.hpp"

namespace Ovl::Graphics
{
	namespace
	{
		namespace fs = std::filesystem;

		// The header ends and the payload begins here: the 16-byte UUID starts at offset 40, and
		// 40 + 16 = 56. The offsets written out below follow the same layout, so a change to it
		// has to be carried through to them.
		constexpr size_t HeaderSize{56};
		constexpr auto Mismatch{"The stored pipeline cache does not match this device or driver, starting empty."};

		// Gives an empty vector when the file cannot be opened, so callers check the size before
		// they read a field.
		std::vector< char >
		readBytes (const fs::path & path)
		{
			std::ifstream stream{path, std::ios::binary};

			return {std::istreambuf_iterator< char >{stream}, std::istreambuf_iterator< char >{}};
		}

		// Replaces the whole content, so a shorter file keeps no tail of the longer one before it.
		void
		writeBytes (const fs::path & path, const std::vector< char > & bytes)
		{
			std::ofstream stream{path, std::ios::binary | std::ios::trunc};
			stream.write(bytes.data(), static_cast< std::streamsize >(bytes.size()));
		}

		// Copies the bytes, because a value inside a char buffer need not be aligned for its type.
		// The caller keeps offset + sizeof(value_t) within the buffer.
		template< typename value_t >
		value_t
		field (const std::vector< char > & bytes, size_t offset)
		{
			value_t value{};
			std::memcpy(&value, bytes.data() + offset, sizeof(value));

			return value;
		}

		// Callers name value_t, as its width decides how many bytes change: uint32_t at offset 24
		// rewrites bytes 24 to 27 and leaves the device ID at 28 alone.
		template< typename value_t >
		void
		setField (std::vector< char > & bytes, size_t offset, value_t value)
		{
			std::memcpy(bytes.data() + offset, &value, sizeof(value));
		}

		/** @brief Recomputes the payload digest of a cache file, as a forger would. */
		void
		rehash (std::vector< char > & bytes)
		{
			// The digest covers the payload only. A changed header field therefore leaves it
			// valid, while a changed payload byte needs this call afterwards if the digest is to
			// match. The buffer must hold at least a full header, since the subtraction is
			// unsigned.
			setField< uint64_t >(bytes, 16, Base::fnv1a64(bytes.data() + HeaderSize, bytes.size() - HeaderSize));
		}

		/** @brief Runs of the renderer with their caches and settings in a scratch home. */
		class StoredPipelineCacheTest : public ::testing::Test
		{
			protected:

				void
				SetUp () override
				{
					ASSERT_FALSE(m_scratch.path().empty());

					// All four variables lead into the scratch directory. m_environment is
					// declared after m_scratch and is therefore destroyed first, before the
					// directory it names.
					m_environment.set("HOME", m_scratch.path().string());
					m_environment.set("XDG_CONFIG_HOME", (m_scratch / "config").string());
					m_environment.set("XDG_DATA_HOME", (m_scratch / "data").string());
					m_environment.set("XDG_CACHE_HOME", (m_scratch / "cache").string());
				}

				/** @brief One start and stop of a window-less renderer; the check runs while it is up. */
				void
				run (std::vector< std::string > items, const std::function< void (Tests::RendererHarness &) > & whileUp = {}, const std::function< void (Settings &) > & configure = {})
				{
					items.insert(items.begin(), {"--window-less", "--cache-directory", (m_scratch / "cache").string()});

					Tests::RendererHarness harness{items};

					ASSERT_TRUE(harness.platform().primaryServices().initialize());

					// Settings are changed once the services are initialised and before the
					// renderer starts, because start() already decides from them whether the
					// device gets a pipeline cache.
					if ( configure )
					{
						configure(harness.platform().settings());
					}

					// A failed ASSERT returns from run() alone: the calling test goes on, and
					// m_directory keeps its former value, which is empty if no run came before.
					ASSERT_TRUE(harness.start());

					m_directory = harness.renderer().pipelineCacheDirectory();

					// Checks on the restore belong here. The stop saves the cache again, so the
					// file seen after run() is no longer the one this run started from.
					if ( whileUp )
					{
						whileUp(harness);
					}

					harness.stop();
				}

				[[nodiscard]]
				fs::path cacheFile () const { return m_directory / "pipeline.cache"; }

				[[nodiscard]]
				fs::path markerFile () const { return m_directory / "pipeline.cache.loading"; }

				[[nodiscard]]
				fs::path lockFile () const { return m_directory / "pipeline.cache.lock"; }

				/** @brief Whether the stored file is whole and written for the renderer's device. */
				static void
				expectWholeFileFor (const std::vector< char > & bytes, const Vulkan::Device & device)
				{
					// The reads below reach up to offset 55, so a short file has to end the check
					// here.
					ASSERT_GT(bytes.size(), HeaderSize);

					const auto & properties = device.physicalDevice()->properties().properties;

					EXPECT_EQ(std::string(bytes.data(), 4), "LPVO");
					EXPECT_EQ(field< uint32_t >(bytes, 4), 1U);
					// The size field counts the payload alone: a file of 1056 bytes stores 1000.
					EXPECT_EQ(field< uint64_t >(bytes, 8), bytes.size() - HeaderSize);
					EXPECT_EQ(field< uint64_t >(bytes, 16), Base::fnv1a64(bytes.data() + HeaderSize, bytes.size() - HeaderSize));
					EXPECT_EQ(field< uint32_t >(bytes, 24), properties.vendorID);
					EXPECT_EQ(field< uint32_t >(bytes, 28), properties.deviceID);
					EXPECT_EQ(field< uint32_t >(bytes, 32), properties.driverVersion);
					EXPECT_EQ(field< uint32_t >(bytes, 36), 8U);
					EXPECT_EQ(std::memcmp(bytes.data() + 40, properties.pipelineCacheUUID, VK_UUID_SIZE), 0);
				}

				Tests::ScratchDirectory m_scratch;
				Tests::ScopedEnvironment m_environment;
				fs::path m_directory;
		};
	}

	TEST_F(StoredPipelineCacheTest, ASecondStartRestoresTheCacheTheFirstOneSaved)
	{
		// Spans both runs, so the mismatch check further down also covers the first start, which
		// finds no file.
		Tests::TraceCapture traces;

		this->run({}, [] (Tests::RendererHarness & harness) {
			// The restore may still be going on when start() returns, so the counter is read after
			// this wait.
			harness.renderer().waitPipelineCacheRestore();
			EXPECT_EQ(harness.renderer().pipelineCacheRestores(), 0U);
		});

		ASSERT_TRUE(fs::exists(this->cacheFile()));
		EXPECT_FALSE(fs::exists(this->markerFile()));
		EXPECT_TRUE(traces.anyContains("Pipeline cache saved ("));

		// Read before the second run, whose own save would replace these bytes.
		const auto saved = readBytes(this->cacheFile());

		this->run({}, [&] (Tests::RendererHarness & harness) {
			expectWholeFileFor(saved, *harness.renderer().device());

			harness.renderer().waitPipelineCacheRestore();
			EXPECT_EQ(harness.renderer().pipelineCacheRestores(), 1U);
			EXPECT_FALSE(fs::exists(this->markerFile()));
		});

		EXPECT_TRUE(traces.anyContains("Pipeline cache restored (" + std::to_string(saved.size() - HeaderSize) + " bytes) in "));
		EXPECT_FALSE(traces.anyContains(Mismatch));

		/* No temporary file is left beside the stored one and the lock that the runs share. */
		std::vector< std::string > entries;

		for ( const auto & entry : fs::directory_iterator{m_directory} )
		{
			entries.push_back(entry.path().filename().string());
		}

		// A directory iterator promises no order, so the names are sorted before they are
		// compared. The exact list also shows that no marker is left.
		std::sort(entries.begin(), entries.end());

		EXPECT_EQ(entries, (std::vector< std::string >{"pipeline.cache", "pipeline.cache.lock"}));
	}

	TEST_F(StoredPipelineCacheTest, ATruncatedForeignOrAlteredFileIsRefusedAndRebuilt)
	{
		this->run({});

		const auto genuine = readBytes(this->cacheFile());

		// The cases write up to payload byte 15 and cut at most 8 bytes off the payload, so past
		// this check those edits stay inside it.
		ASSERT_GT(genuine.size(), HeaderSize + 16);

		struct Case
		{
			const char * name;
			std::function< void (std::vector< char > &) > damage;
			// Whether the mismatch message is expected. A file no longer than a header is refused
			// without it.
			bool reported;
		};

		// A changed header field leaves the digest valid, so the field's own check must refuse the
		// file. XOR with a non-zero value changes a byte whatever it held. The two driver-header
		// cases rehash the payload, which leaves the refusal to the checks on Vulkan's own header
		// at its start: the length at 0 and the device ID at 12. The payload size of all ones
		// tests overflow: 56 + (2^64 - 1) wraps to 55 in 64 bits, which is less than the file
		// size.
		const std::vector< Case > cases{
			{"header only", [] (auto & bytes) { bytes.resize(HeaderSize); }, false},
			{"shorter than a header", [] (auto & bytes) { bytes.resize(20); }, false},
			{"truncated payload", [] (auto & bytes) { bytes.resize(bytes.size() - 8); }, true},
			{"one payload byte changed", [] (auto & bytes) { bytes.back() = static_cast< char >(bytes.back() ^ 0x5A); }, true},
			{"another vendor", [] (auto & bytes) { setField< uint32_t >(bytes, 24, field< uint32_t >(bytes, 24) + 1); }, true},
			{"another driver version", [] (auto & bytes) { setField< uint32_t >(bytes, 32, field< uint32_t >(bytes, 32) + 1); }, true},
			{"another pipeline-cache UUID", [] (auto & bytes) { bytes[40] = static_cast< char >(bytes[40] ^ 0x01); }, true},
			{"another magic", [] (auto & bytes) { bytes[0] = 'X'; }, true},
			{"a payload size past the file", [] (auto & bytes) { setField< uint64_t >(bytes, 8, ~uint64_t{0}); }, true},
			/* A forged file whose outer header matches but whose payload was written by another driver. */
			{"a driver header of another device", [] (auto & bytes) { setField< uint32_t >(bytes, HeaderSize + 12, field< uint32_t >(bytes, HeaderSize + 12) + 1); rehash(bytes); }, true},
			{"a driver header longer than the payload", [] (auto & bytes) { setField< uint32_t >(bytes, HeaderSize, 0x7FFFFFFF); rehash(bytes); }, true}
		};

		for ( const auto & testCase : cases )
		{
			SCOPED_TRACE(testCase.name);

			// Each case damages a fresh copy of the genuine bytes, so damages do not add up from
			// case to case.
			auto damaged = genuine;
			testCase.damage(damaged);
			writeBytes(this->cacheFile(), damaged);

			// One capture per case keeps the count below to this run's messages.
			Tests::TraceCapture traces;

			this->run({}, [&] (Tests::RendererHarness & harness) {
				harness.renderer().waitPipelineCacheRestore();
				EXPECT_EQ(harness.renderer().pipelineCacheRestores(), 0U);
				EXPECT_FALSE(fs::exists(this->markerFile()));
				/* The device still has a live cache to build pipelines with. */
				EXPECT_NE(harness.renderer().device()->pipelineCache(), VK_NULL_HANDLE);
			});

			EXPECT_EQ(traces.count(Base::Severity::Info, "RendererService", Mismatch), testCase.reported ? 1U : 0U);

			/* The save at the stop replaced the damaged file with a whole one. */
			const auto rebuilt = readBytes(this->cacheFile());
			ASSERT_GT(rebuilt.size(), HeaderSize);
			EXPECT_EQ(std::string(rebuilt.data(), 4), "LPVO");
			EXPECT_EQ(field< uint64_t >(rebuilt, 16), Base::fnv1a64(rebuilt.data() + HeaderSize, rebuilt.size() - HeaderSize));
		}

		// The file rebuilt by the last case is itself restored. It is read while the run is up,
		// before the stop writes it again.
		this->run({}, [] (Tests::RendererHarness & harness) {
			expectWholeFileFor(readBytes(harness.renderer().pipelineCacheDirectory() / "pipeline.cache"), *harness.renderer().device());
			harness.renderer().waitPipelineCacheRestore();
			EXPECT_EQ(harness.renderer().pipelineCacheRestores(), 1U);
		});
	}

	TEST_F(StoredPipelineCacheTest, TheCrashMarkerDiscardsTheStoredCacheOnce)
	{
		this->run({});

		ASSERT_TRUE(fs::exists(this->cacheFile()));

		/* A run that died inside the driver during the restore left its marker. */
		writeBytes(this->markerFile(), {'1'});

		Tests::TraceCapture traces;

		// Both files are checked before the wait, because the discard belongs to start() and not
		// to the restore that is waited for.
		this->run({}, [&] (Tests::RendererHarness & harness) {
			EXPECT_FALSE(fs::exists(this->markerFile()));
			EXPECT_FALSE(fs::exists(this->cacheFile()));
			harness.renderer().waitPipelineCacheRestore();
			EXPECT_EQ(harness.renderer().pipelineCacheRestores(), 0U);
		});

		EXPECT_EQ(traces.count(Base::Severity::Warning, "RendererService", "The previous run crashed while loading the pipeline cache ! Discarding it."), 1U);

		/* The marker alone, without a file: the warning, then a normal start. */
		writeBytes(this->markerFile(), {'1'});
		traces.clear();

		this->run({});

		EXPECT_FALSE(fs::exists(this->markerFile()));
		EXPECT_EQ(traces.count(Base::Severity::Warning, "RendererService", "The previous run crashed while loading the pipeline cache ! Discarding it."), 1U);
		EXPECT_TRUE(fs::exists(this->cacheFile()));
	}

	TEST_F(StoredPipelineCacheTest, TheMarkerOfARunBesideIsNoCrash)
	{
		constexpr auto Crash{"The previous run crashed while loading the pipeline cache ! Discarding it."};

		this->run({});

		ASSERT_TRUE(fs::exists(this->cacheFile()));

		const auto saved = readBytes(this->cacheFile());

		/* Another run on the same home is restoring: it holds the lock and its marker is on disk. */
		std::error_code error;
		// A timeout of zero takes the lock at once or fails. The test plays the other run from its
		// own process, so it relies on the lock refusing a second holder there too.
		auto other = Base::FileLock::acquire(this->lockFile(), std::chrono::milliseconds{0}, error);

		ASSERT_TRUE(other.isHeld()) << error.message();

		writeBytes(this->markerFile(), {'1'});

		Tests::TraceCapture traces;

		/* This run waits its turn, then starts empty, and leaves the other's files alone. */
		this->run({}, [&] (Tests::RendererHarness & harness) {
			harness.renderer().waitPipelineCacheRestore();
			EXPECT_EQ(harness.renderer().pipelineCacheRestores(), 0U);
			EXPECT_NE(harness.renderer().device()->pipelineCache(), VK_NULL_HANDLE);
			EXPECT_TRUE(fs::exists(this->markerFile()));
		});

		EXPECT_EQ(traces.count(Base::Severity::Warning, "RendererService", Crash), 0U);
		EXPECT_TRUE(traces.anyContains("Another run holds the pipeline cache in '"));

		for ( const auto & entry : traces.entries() )
		{
			EXPECT_NE(entry.tag, "IO") << entry.message;
		}

		/* Its save replaced the file with a whole one all the same. */
		const auto resaved = readBytes(this->cacheFile());

		/* The other run ends its restore a moment later: this one waits for it and restores the cache it finds. */
		fs::remove(this->markerFile());
		traces.clear();

		// The marker is removed before the lock is released, since a marker with a free lock
		// counts as a crash. The next start is expected to wait out these 300 ms; if it reaches
		// the lock later, it finds it free and the result is the same.
		std::thread releaser{[&other] {
			std::this_thread::sleep_for(std::chrono::milliseconds{300});
			other.release();
		}};

		this->run({}, [&] (Tests::RendererHarness & harness) {
			expectWholeFileFor(resaved, *harness.renderer().device());
			harness.renderer().waitPipelineCacheRestore();
			EXPECT_EQ(harness.renderer().pipelineCacheRestores(), 1U);
		});

		// A thread that is destroyed unjoined terminates the program. An ASSERT that fails inside
		// run() still lets the test reach this line; one placed directly in the test after the
		// thread starts would skip it.
		releaser.join();

		EXPECT_EQ(traces.count(Base::Severity::Warning, "RendererService", Crash), 0U);
		EXPECT_FALSE(traces.anyContains("Another run holds the pipeline cache"));

		/* A marker nobody holds the lock for is a crash's. */
		writeBytes(this->markerFile(), {'1'});
		traces.clear();

		this->run({});

		EXPECT_EQ(traces.count(Base::Severity::Warning, "RendererService", Crash), 1U);
		EXPECT_GT(saved.size(), HeaderSize);
	}

	TEST_F(StoredPipelineCacheTest, TheClearSwitchErasesBothFilesAndTheSettingOffTouchesNothing)
	{
		this->run({});

		const auto genuine = readBytes(this->cacheFile());

		writeBytes(this->markerFile(), {'1'});

		Tests::TraceCapture traces;

		this->run({"--clear-renderer-cache"}, [&] (Tests::RendererHarness & harness) {
			EXPECT_FALSE(fs::exists(this->cacheFile()));
			EXPECT_FALSE(fs::exists(this->markerFile()));
			EXPECT_NE(harness.renderer().device()->pipelineCache(), VK_NULL_HANDLE);
			EXPECT_EQ(harness.renderer().pipelineCacheRestores(), 0U);
		});

		// The marker was on disk at the start, so silence here means that the switch erased it
		// before the crash check could see it.
		EXPECT_FALSE(traces.anyContains("crashed while loading"));

		/* The setting off: no cache on the device, nothing read, nothing written. */
		writeBytes(this->cacheFile(), {'x', 'y'});
		writeBytes(this->markerFile(), {'1'});

		// A run with the cache enabled would report and remove this marker and replace the two
		// bytes at its stop, so finding both unchanged shows that the files were left alone.
		this->run({}, [] (Tests::RendererHarness & harness) {
			EXPECT_EQ(harness.renderer().device()->pipelineCache(), VK_NULL_HANDLE);
		}, [] (Settings & settings) {
			settings.set< bool >("Core/Graphics/Shader/EnablePipelineCache", false);
		});

		EXPECT_EQ(readBytes(this->cacheFile()), (std::vector< char >{'x', 'y'}));
		EXPECT_TRUE(fs::exists(this->markerFile()));
		EXPECT_GT(genuine.size(), HeaderSize);
	}

	TEST(StoredPipelineCacheWithoutCacheDirectory, NothingPersistsAndTheDeviceGetsALiveCache)
	{
		Tests::TraceCapture traces;
		Tests::RendererHarness harness{{"--window-less"}};

		ASSERT_TRUE(harness.start());
		EXPECT_NE(harness.renderer().device()->pipelineCache(), VK_NULL_HANDLE);
		EXPECT_TRUE(traces.anyContains("No cache directory ! The pipeline cache will not persist."));

		harness.stop();

		// A name joined to an empty directory is a relative path, so a stray store would appear in
		// the working directory.
		EXPECT_FALSE(fs::exists("pipeline-cache"));
	}
}
