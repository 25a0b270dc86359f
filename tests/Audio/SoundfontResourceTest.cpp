/*
 * Checks how a soundfont resource loads its bank, from a bank file, from a definition file and
 * from a parsed definition, and how it refuses bad input. The fixture starts a resource manager
 * with the audio containers, and the tests write their files into its "SoundBanks" store before
 * loading them. Valid bytes come from a small generated bank, which is also cut at each length to
 * try damaged files. A failed load is judged by its status, by the absence of a bank and by its
 * exact message.
 */
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/Containers.hpp"
#include "Audio/SoundfontResource.hpp"
#include "Audio/SoundfontTesting.hpp"
#include "Base/FastJSON.hpp"
#include "Resources/ResourcesTesting.hpp"
#include "Support/TraceCapture.hpp"

namespace Ovl::Tests
{
	namespace
	{
		using Audio::SoundfontResource;
		using Base::Severity;
		using Resources::Status;

		constexpr auto Tag{"SoundfontResource"};

		/* The resource manager with the audio containers; the banks are read from its data directory. */
		class SoundfontResourceTest : public testing::Test
		{
			protected:

				void
				SetUp () override
				{
					ASSERT_TRUE(m_environment.servicesUp());
					m_environment.start([] (Resources::Manager & resources) { Audio::declareContainers(resources); });
				}

				/** @brief Writes bytes as a file of the "SoundBanks" store. */
				std::filesystem::path
				writeBank (const std::string & file, const std::vector< uint8_t > & bytes) const
				{
					// The content is given by pointer and length, since a bank holds many zero
					// bytes that would end a C string early.
					return m_environment.writeData(std::filesystem::path{"SoundBanks"} / file, {reinterpret_cast< const char * >(bytes.data()), bytes.size()});
				}

				[[nodiscard]]
				std::shared_ptr< SoundfontResource >
				makeSoundfont (const std::string & name) const
				{
					return std::make_shared< SoundfontResource >(m_environment.manager(), name);
				}

				ResourcesEnvironment m_environment;
		};

		/* The container's default soundfont is loaded and empty: nothing renders through it. */
		TEST_F(SoundfontResourceTest, TheDefaultSoundfontIsAnEmptyBank)
		{
			const auto soundfont = m_environment.manager().container< SoundfontResource >()->getResource("Default", false);

			ASSERT_NE(soundfont, nullptr);
			EXPECT_TRUE(soundfont->isLoaded());
			EXPECT_EQ(soundfont->soundfont(), nullptr);
			EXPECT_EQ(soundfont->presetCount(), 0);
			// With no bank there is no valid index, and even 0 gives an empty name instead of
			// failing.
			EXPECT_EQ(soundfont->presetName(0), "");
		}

		/* A bank file, and the definitions naming it in the store, parse into one preset with its name. */
		TEST_F(SoundfontResourceTest, BanksLoadFromFilesAndFromDefinitions)
		{
			const auto bank = SoundfontTesting::sineBank();
			const auto bankPath = this->writeBank("Sine.sf2", bank);
			// The definition holds a bare file name that is looked up in the store, so the bank
			// has to be written there as well.
			const auto definitionPath = m_environment.writeData("SoundBanks/SineDefinition.json", R"({"file": "Sine.sf2"})");

			// The first two entries call load() with a path and differ in the file behind it; the
			// third passes the JSON value directly.
			const std::vector< std::pair< const char *, std::function< bool (SoundfontResource &) > > > loads{
				{"bank file", [&] (SoundfontResource & soundfont) { return soundfont.load(bankPath); }},
				{"definition file", [&] (SoundfontResource & soundfont) { return soundfont.load(definitionPath); }},
				{"definition", [] (SoundfontResource & soundfont) { return soundfont.load(*Base::FastJSON::getRootFromString(R"({"file": "Sine.sf2"})", 8, false)); }}
			};

			for ( const auto & [description, load] : loads )
			{
				SCOPED_TRACE(description);
				// Each way of loading gets its own resource, so a bank left by an earlier one
				// cannot make a later one pass.
				const auto soundfont = this->makeSoundfont("Sine");
				TraceCapture capture;

				ASSERT_TRUE(load(*soundfont));

				EXPECT_TRUE(soundfont->isLoaded());
				ASSERT_NE(soundfont->soundfont(), nullptr);
				EXPECT_EQ(soundfont->presetCount(), 1);
				EXPECT_EQ(soundfont->presetName(0), "Sine");
				// With one preset, 0 is the sole valid index; -1 and 1 are its nearest neighbours
				// on either side.
				EXPECT_EQ(soundfont->presetName(-1), "");
				EXPECT_EQ(soundfont->presetName(1), "");
				EXPECT_GE(soundfont->memoryOccupied(), bank.size());
				// The refusal messages tested in this suite contain an exclamation mark, so one
				// character is enough to notice an unexpected one.
				EXPECT_FALSE(capture.anyContains("!"));
			}
		}

		/* Each refused bank or definition fails its load with its own message and keeps no bank. */
		TEST_F(SoundfontResourceTest, RefusedBanksAndDefinitionsFailWithTheirMessage)
		{
			const auto stores = m_environment.dataStores() / "SoundBanks";
			const auto emptyPath = this->writeBank("Empty.sf2", {});
			const auto textPath = m_environment.writeData("SoundBanks/Text.sf2", "RIFF, but only in name: this is not a bank.");
			const auto fifoPath = stores / "Pipe.sf2";
			// Opening a FIFO for reading normally blocks until a writer appears, and none does
			// here. The load has to refuse it without waiting, or the test would hang.
			ASSERT_EQ(::mkfifo(fifoPath.c_str(), 0600), 0);
			/* A sparse file: its size is refused before any byte is read. */
			const auto hugePath = this->writeBank("Huge.sf2", {});
			// The limit itself is already too large: the file has 2147483648 bytes, one more than
			// the 2147483647 that the parser accepts, which is the largest signed 32-bit value.
			std::filesystem::resize_file(hugePath, SoundfontResource::SizeLimit);

			// The result is dereferenced unchecked, so the texts given here must be well-formed
			// JSON. The refusal then comes from load() and not from the JSON parser.
			const auto definition = [] (const char * text) { return *Base::FastJSON::getRootFromString(text, 8, false); };

			struct Case
			{
				const char * description;
				std::function< bool (SoundfontResource &) > load;
				std::string message;
			};

			// The lambdas hold the paths and the helper by reference, so they must run while these
			// locals live, as the loop below does.
			const std::vector< Case > cases{
				{"missing file", [&] (SoundfontResource & soundfont) { return soundfont.load(stores / "Missing.sf2"); }, "Unable to open soundfont file '" + (stores / "Missing.sf2").string() + "' !"},
				{"FIFO", [&] (SoundfontResource & soundfont) { return soundfont.load(fifoPath); }, "Unable to open soundfont file '" + fifoPath.string() + "' !"},
				{"empty file", [&] (SoundfontResource & soundfont) { return soundfont.load(emptyPath); }, "Soundfont file '" + emptyPath.string() + "' is empty or unreadable !"},
				{"2 GiB file", [&] (SoundfontResource & soundfont) { return soundfont.load(hugePath); }, "Soundfont file '" + hugePath.string() + "' is 2147483648 bytes, larger than the parser accepts (2147483647) !"},
				{"not a bank", [&] (SoundfontResource & soundfont) { return soundfont.load(textPath); }, "Failed to parse soundfont file '" + textPath.string() + "' ! Invalid SF2 format."},
				{"no file key", [&] (SoundfontResource & soundfont) { return soundfont.load(definition(R"({"path": "Sine.sf2"})")); }, "Soundfont JSON data missing 'file' key for resource 'Refused' !"},
				{"file not a string", [&] (SoundfontResource & soundfont) { return soundfont.load(definition(R"({"file": 42})")); }, "Soundfont JSON data missing 'file' key for resource 'Refused' !"},
				{"not an object", [&] (SoundfontResource & soundfont) { return soundfont.load(definition(R"(["Sine.sf2"])")); }, "Soundfont JSON data missing 'file' key for resource 'Refused' !"},
				{"file in no data directory", [&] (SoundfontResource & soundfont) { return soundfont.load(definition(R"({"file": "Elsewhere.sf2"})")); }, "The soundfont file 'Elsewhere.sf2' of resource 'Refused' is not in the 'data-stores/SoundBanks' store of any data directory !"},
				{"file outside the store", [&] (SoundfontResource & soundfont) { return soundfont.load(definition(R"({"file": "../SoundBanks/../Text.sf2"})")); }, "The soundfont file '../SoundBanks/../Text.sf2' of resource 'Refused' is not in the 'data-stores/SoundBanks' store of any data directory !"}
			};

			for ( const auto & testCase : cases )
			{
				SCOPED_TRACE(testCase.description);
				// The expected messages quote this name, so changing it here means changing it in
				// the table too.
				const auto soundfont = this->makeSoundfont("Refused");
				TraceCapture capture;

				EXPECT_FALSE(testCase.load(*soundfont));

				EXPECT_EQ(soundfont->status(), Status::Failed);
				EXPECT_EQ(soundfont->soundfont(), nullptr);
				EXPECT_EQ(soundfont->presetCount(), 0);
				// The size of the object alone: a failed load keeps none of the bytes it read.
				EXPECT_EQ(soundfont->memoryOccupied(), sizeof(SoundfontResource));
				EXPECT_EQ(capture.count(Severity::Error, Tag, testCase.message), 1U);
			}
		}

		/* Every truncation of a valid bank promises chunks it does not hold: each one is refused. */
		TEST_F(SoundfontResourceTest, EveryTruncationOfABankIsRefused)
		{
			const auto bank = SoundfontTesting::sineBank();
			const auto path = m_environment.dataStores() / "SoundBanks" / "Truncated.sf2";

			// Lengths run from 0 to one byte short of the whole bank; the complete file is tried
			// after the loop.
			for ( size_t length = 0; length < bank.size(); ++length )
			{
				SCOPED_TRACE(length);
				// The same file is overwritten at each pass, so one path serves the whole loop.
				this->writeBank("Truncated.sf2", {bank.begin(), bank.begin() + static_cast< std::ptrdiff_t >(length)});
				const auto soundfont = this->makeSoundfont("Truncated");
				TraceCapture capture;

				ASSERT_FALSE(soundfont->load(path));

				EXPECT_EQ(soundfont->soundfont(), nullptr);
				// Length 0 is reported as an empty file before parsing, whereas from one byte on
				// the parser is what refuses the bank.
				EXPECT_EQ(capture.count(Severity::Error, Tag, length == 0 ? "Soundfont file '" + path.string() + "' is empty or unreadable !" : "Failed to parse soundfont file '" + path.string() + "' ! Invalid SF2 format."), 1U);
			}

			// The counterpart of the loop: the whole bank loads from the same path, which shows
			// that the refusals came from the missing bytes and not from the path.
			this->writeBank("Truncated.sf2", bank);
			EXPECT_TRUE(this->makeSoundfont("Whole")->load(path));
		}
	}
}
