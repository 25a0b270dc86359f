/*
 * Loads playlist manifests into PlaylistResource and checks the kept track names, the load status
 * and the traced messages. Most tests write a manifest with the fixture and load it by path,
 * outside any container; one of them also loads parsed JSON directly. The last test goes through
 * the resource manager's container, which finds manifests by name in its store. Each test starts
 * the resources itself, so files can be written before the manager comes up.
 */
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/Containers.hpp"
#include "Audio/PlaylistResource.hpp"
#include "Base/FastJSON.hpp"
#include "Resources/ResourcesTesting.hpp"
#include "Support/TraceCapture.hpp"

namespace Ovl::Tests
{
	namespace
	{
		using Base::Severity;
		using Audio::PlaylistResource;

		// The tag PlaylistResource traces under, used to tell its messages from those of the
		// services around it.
		constexpr auto Tag{"PlaylistResource"};

		/* A resource manager holding the audio containers, the playlist store among them. */
		class PlaylistResourceTest : public testing::Test
		{
			protected:

				void
				SetUp () override
				{
					ASSERT_TRUE(m_environment.servicesUp());
				}

				// Not part of SetUp(), because the container test must have its manifest in the
				// store before the manager starts.
				void
				startResources ()
				{
					m_environment.start([] (Resources::Manager & resources) { Audio::declareContainers(resources); });
				}

				/* A playlist of this name loaded from a manifest file of this text. */
				std::shared_ptr< PlaylistResource >
				loadText (const std::string & name, const std::string & text, bool & loaded)
				{
					// Written outside the "MusicPlaylists" store, so these manifests are reached
					// by their path and not by the container.
					const auto path = m_environment.writeData("Manifests/" + name + ".json", text);
					// Built directly and not fetched from the container, so a name used twice,
					// such as "Broken", gives a new resource each time.
					auto playlist = std::make_shared< PlaylistResource >(m_environment.manager(), name);
					// The result goes out by reference, so that a caller can examine the resource
					// even when the load failed.
					loaded = playlist->load(path);

					return playlist;
				}

				ResourcesEnvironment m_environment;
		};

		/* What a manifest holds: the strings of "tracks", in order, duplicates and spaces kept; other elements warned. */
		TEST_F(PlaylistResourceTest, ManifestsKeepTheirStringTracksInOrder)
		{
			struct Case
			{
				const char * text;
				std::vector< std::string > names;
				// How many elements are not strings; each of them gives one warning.
				size_t skipped;
				// Whether the "no valid track entries" warning is due. It is for an empty array
				// and for one whose elements were all skipped.
				bool empty;
			};

			// In the third case null, the object, the nested array and true are skipped, which
			// makes four, while " Dawn " and the second "Dawn" stay as separate names.
			const std::vector< Case > cases{
				{R"({"tracks": ["Dawn", "Noon"]})", {"Dawn", "Noon"}, 0, false},
				{R"({"tracks": ["Dawn", 7, "Noon"], "title": "ignored"})", {"Dawn", "Noon"}, 1, false},
				{R"({"tracks": ["Dawn", " Dawn ", "Dawn", null, {"name": "Dusk"}, ["Dusk"], true]})", {"Dawn", " Dawn ", "Dawn"}, 4, false},
				{R"({"tracks": []})", {}, 0, true},
				{R"({"tracks": [1, 2.5]})", {}, 2, true}
			};

			startResources();

			for ( size_t index = 0; index < cases.size(); ++index )
			{
				const auto & item = cases[index];
				SCOPED_TRACE(item.text);
				// A name of its own for each case gives it its own file and makes its warnings
				// recognizable.
				const auto name = "Case" + std::to_string(index);
				TraceCapture capture;
				bool loaded = false;

				const auto playlist = loadText(name, item.text, loaded);

				// A list without a usable name is still a successful load; only a missing "tracks"
				// array is an error.
				EXPECT_TRUE(loaded);
				EXPECT_TRUE(playlist->isLoaded());
				EXPECT_EQ(playlist->trackNames(), item.names);
				EXPECT_EQ(capture.count(Severity::Warning, Tag, "Playlist '" + name + "' contains a non-string track entry. Skipped."), item.skipped);
				EXPECT_EQ(capture.count(Severity::Warning, Tag, "Playlist '" + name + "' contains no valid track entries."), item.empty ? 1U : 0U);
				EXPECT_FALSE(capture.anyContains("missing required"));
			}
		}

		/* A manifest without a "tracks" array fails, inline or from a file, and a failed parse keeps the names it had. */
		TEST_F(PlaylistResourceTest, AManifestWithoutATracksArrayFails)
		{
			startResources();

			// In turn: a root that is an array, a key in the wrong case, an object and a string in
			// place of the array, and no key at all.
			for ( const auto * text : {R"(["Dawn", "Noon"])", R"({"Tracks": ["Dawn"]})", R"({"tracks": {"0": "Dawn"}})", R"({"tracks": "Dawn"})", R"({})"} )
			{
				SCOPED_TRACE(text);
				// Parsed here first to show that the text is valid JSON, so the failures below
				// come from its content. The inline load then uses the same root.
				const auto root = Base::FastJSON::getRootFromString(text, 16, false);
				ASSERT_TRUE(root.has_value());

				// The same text goes through both load() overloads, by path and by JSON value, and
				// must fail alike.
				for ( const bool inline_ : {false, true} )
				{
					TraceCapture capture;
					bool loaded = false;
					std::shared_ptr< PlaylistResource > playlist;

					if ( inline_ )
					{
						playlist = std::make_shared< PlaylistResource >(m_environment.manager(), "Broken");
						loaded = playlist->load(*root);
					}
					else
					{
						playlist = loadText("Broken", text, loaded);
					}

					EXPECT_FALSE(loaded);
					EXPECT_EQ(playlist->status(), Resources::Status::Failed);
					EXPECT_TRUE(playlist->trackNames().empty());
					// Exactly one report: the overload that reads a file adds no second message to
					// that of the parser step.
					EXPECT_EQ(capture.count(Severity::Error, Tag, "Playlist 'Broken' is missing required 'tracks' array !"), 1U);
				}
			}

			/* parseTracks() on a resource that holds names leaves them as they were. */
			auto playlist = std::make_shared< PlaylistResource >(m_environment.manager(), "Kept");
			ASSERT_TRUE(playlist->load(*Base::FastJSON::getRootFromString(R"({"tracks": ["Dawn"]})", 16, false)));
			// The argument is an array, so it has no "tracks" member to find. The names must be
			// replaced only once a valid array is there.
			EXPECT_FALSE(playlist->parseTracks(Json::Value{Json::arrayValue}));
			EXPECT_EQ(playlist->trackNames(), std::vector< std::string >{"Dawn"});
		}

		/* Every truncation of a manifest, a text past the reader's nesting limit and a missing file fail with their message. */
		TEST_F(PlaylistResourceTest, HostileManifestsFailWithAMessage)
		{
			startResources();

			// The escaped quotes make some of the cuts fall inside an escape sequence.
			const std::string manifest{R"({"name": "Evening", "tracks": ["Dawn", "Noon \"live\"", "Dusk"]})"};

			// Runs from the empty file to the text that lacks only its closing brace. The full
			// length is left out because it is valid.
			for ( size_t length = 0; length < manifest.size(); ++length )
			{
				SCOPED_TRACE(length);
				const auto path = m_environment.writeData("Manifests/Truncated.json", manifest.substr(0, length));
				const auto playlist = std::make_shared< PlaylistResource >(m_environment.manager(), "Truncated");
				// Opened after the file is written and the resource built, so it holds what load()
				// causes and nothing earlier.
				TraceCapture capture;

				EXPECT_FALSE(playlist->load(path));
				EXPECT_EQ(playlist->status(), Resources::Status::Failed);
				EXPECT_TRUE(playlist->trackNames().empty());

				const auto prefix = "Failed to parse playlist manifest '" + path.string() + "': ";
				std::vector< TraceCapture::Entry > entries;

				for ( const auto & entry : capture.entries() )
				{
					// Other components may trace during the load, so only the entries of this
					// resource are counted.
					if ( entry.tag == Tag )
					{
						entries.push_back(entry);
					}
				}

				// Fatal, because the lines below index the first entry.
				ASSERT_EQ(entries.size(), 1U);
				EXPECT_EQ(entries[0].severity, Severity::Error);
				EXPECT_TRUE(entries[0].message.starts_with(prefix)) << entries[0].message;
				/* The parser's own account follows. */
				EXPECT_GT(entries[0].message.size(), prefix.size());
			}

			/* Nested far past the reader's limit: refused, not a crash. */
			{
				// 100000 open brackets after the key. A reader that recursed without a limit could
				// exhaust its stack here, so an ordinary error message is the expected outcome.
				const auto path = m_environment.writeData("Manifests/Deep.json", R"({"tracks": )" + std::string(100000, '['));
				const auto playlist = std::make_shared< PlaylistResource >(m_environment.manager(), "Deep");
				TraceCapture capture;

				EXPECT_FALSE(playlist->load(path));
				EXPECT_TRUE(capture.anyContains("Failed to parse playlist manifest '" + path.string() + "': "));
			}

			// The second path is the directory that the writes above created: it exists but can't
			// be read as a manifest, and must give the same message as an absent file.
			for ( const auto & path : {m_environment.dataStores() / "Manifests" / "Absent.json", m_environment.dataStores() / "Manifests"} )
			{
				const auto playlist = std::make_shared< PlaylistResource >(m_environment.manager(), "Absent");
				TraceCapture capture;

				EXPECT_FALSE(playlist->load(path));
				EXPECT_EQ(playlist->status(), Resources::Status::Failed);
				EXPECT_EQ(capture.count(Severity::Error, Tag, "Unable to open playlist manifest '" + path.string() + "' !"), 1U);
			}
		}

		/* The "Playlist manager" serves the manifests of the "MusicPlaylists" store by name, and an empty default. */
		TEST_F(PlaylistResourceTest, TheContainerLoadsManifestsOfThePlaylistStore)
		{
			// Written before the resources start, so that the container knows the name "Evening"
			// from the beginning.
			m_environment.writeData("MusicPlaylists/Evening.json", R"({"tracks": ["Dawn", "Missing track", "Dawn"]})");
			startResources();

			auto * container = m_environment.manager().container< PlaylistResource >();
			ASSERT_NE(container, nullptr);
			EXPECT_EQ(container->name(), "Playlist manager");
			// The resource name is the file name without its extension.
			EXPECT_TRUE(container->isResourceExists("Evening"));

			// The checks below rely on the load being complete when getResource() returns.
			const auto playlist = container->getResource("Evening", false);
			ASSERT_NE(playlist, nullptr);
			EXPECT_EQ(playlist->name(), "Evening");
			EXPECT_TRUE(playlist->isLoaded());
			/* Names only: no store is asked about them. */
			EXPECT_EQ(playlist->trackNames(), (std::vector< std::string >{"Dawn", "Missing track", "Dawn"}));
			// A lower bound only: the object plus the 13 characters of one name. The exact figure
			// depends on how strings and vectors allocate.
			EXPECT_GE(playlist->memoryOccupied(), sizeof(PlaylistResource) + std::string{"Missing track"}.size());

			// No file of this name was written, so the container has to supply this one itself,
			// loaded and without tracks.
			const auto fallback = container->getResource("Default", false);
			ASSERT_NE(fallback, nullptr);
			EXPECT_TRUE(fallback->isLoaded());
			EXPECT_TRUE(fallback->trackNames().empty());
		}
	}
}
