/*
 * Checks how named, block-compressed files are grouped into texture sets, compared with the
 * sources they were baked from, and turned into GPU textures. The first fixture works on files and
 * containers alone: a test writes its members and sources, calls start(), then asks for a set and
 * inspects its slots or checks one against a material. The second fixture adds a renderer and
 * compares sampled texels with the same blocks decoded on the CPU. Captured traces are part of the
 * expectations in both, since a refused member or set is reported there and not by a return code.
 * File hashing is tested separately, as the freshness check depends on it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Base/FastJSON.hpp"
#include "Base/IO.hpp"
#include "Graphics/BlockEncoders.hpp"
#include "Graphics/CompressedImageResource.hpp"
#include "Graphics/GPUTextureSet.hpp"
#include "Graphics/ImageResource.hpp"
#include "Graphics/KTX2/KTX2Testing.hpp"
#include "Graphics/KTX2Writer.hpp"
#include "Graphics/TextureResource/Texture2D.hpp"
#include "Resources/ResourcesTesting.hpp"
#include "Support/BlockDecoding.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/RenderTargetTesting.hpp"
#include "Support/RendererTesting.hpp"
#include "Support/ScopedEnvironment.hpp"
#include "Support/ScratchDirectory.hpp"
#include "Support/SourceHash.hpp"
#include "Support/TexelComparison.hpp"
#include "Support/TraceCapture.hpp"
#include "Vulkan/Image.hpp"

namespace Ovl::Graphics
{
	namespace
	{
		using Base::PixelFactory::TexturePurpose;
		using CheckResult = GPUTextureSet::CheckResult;

		constexpr auto Tag{GPUTextureSet::TracerTag};

		/* A JSON text written for the test (a material's "Data" object). */
		Json::Value
		json (const std::string & text)
		{
			auto root = Base::FastJSON::getRootFromString(text, 16, false);
			EXPECT_TRUE(root.has_value()) << text;

			// A text that does not parse fails the test but still yields a null value, so the
			// caller runs on. EXPECT is used because googletest's ASSERT macros return without a
			// value and cannot stand in a function that returns one.
			return root.value_or(Json::Value{});
		}

		/*
		 * The compressed-image container on "GPUTextures" and the image container on "Images", over a scratch data
		 * directory. Members are real KTX2 files written by the engine's writer, sources real image files made by
		 * ImageMagick; both are written before start(), which reads the stores.
		 */
		class GPUTextureSetTest : public ::testing::Test
		{
			protected:

				/* A member file of the GPU store: one BC7 level (BC5 for a normal map), tagged with the fingerprint when not empty. */
				void
				writeMember (const std::string & name, const std::string & fingerprint = {})
				{
					// Only the exact ending selects BC5, so Rock.NormalDX is written as BC7; its
					// name alone must get it refused.
					const auto normal = name.ends_with(".NormalGL");
					const auto path = m_environment.dataStores() / "GPUTextures" / (name + ".ktx2");
					// BC5 and BC7 both take 16 bytes per 4 × 4 block, so one generated chain fits
					// either format. A slash in the name becomes a directory: "Rock.Emission/Old"
					// ends up as Old.ktx2 inside Rock.Emission. A failed ASSERT leaves this helper
					// only, not the calling test.
					ASSERT_TRUE(KTX2Writer::write(path, normal ? VK_FORMAT_BC5_UNORM_BLOCK : VK_FORMAT_BC7_UNORM_BLOCK, Tests::KTX2Testing::makeChain(8, 8, 1, 16), 0, fingerprint, false)) << name;
				}

				/* A source image of the "Images" store, a 4 × 4 PNG of one colour made by ImageMagick. */
				std::filesystem::path
				writeSource (const std::string & name, const std::string & colour)
				{
					const auto path = m_environment.dataStores() / "Images" / (name + ".png");
					// ImageMagick does not create missing directories, and the store's folder may
					// not exist before the first source is written.
					std::filesystem::create_directories(path.parent_path());
					EXPECT_EQ(Tests::runTool({"convert", "-size", "4x4", "xc:" + colour, path.string()}), 0) << name;

					return path;
				}

				// Must run before m_members or m_images is dereferenced: both are null until the
				// containers have been declared and fetched here.
				void
				start ()
				{
					m_environment.start([] (Resources::Manager & resources) {
						resources.declareContainer< CompressedImageResource >("Compressed image manager", "GPUTextures");
						resources.declareContainer< ImageResource >("Image manager", "Images");
					});

					m_members = m_environment.manager().container< CompressedImageResource >();
					m_images = m_environment.manager().container< ImageResource >();
					ASSERT_NE(m_members, nullptr);
					ASSERT_NE(m_images, nullptr);
				}

				// Declared first, so it is built before the environment and destroyed after it,
				// and can capture what the environment traces in between.
				Tests::TraceCapture m_traces;
				Tests::ResourcesEnvironment m_environment;
				Resources::Container< CompressedImageResource > * m_members{nullptr};
				Resources::Container< ImageResource > * m_images{nullptr};
		};
	}

	TEST_F(GPUTextureSetTest, MembersAreFoundByNameAndServeTheirPurposesChannels)
	{
		ASSERT_TRUE(m_environment.servicesUp());
		this->writeMember("Rock.Color-Opacity", "colour bake");
		this->writeMember("Rock.NormalGL", "normal bake");
		// Written without a fingerprint, which must come back below as an empty optional and not
		// as an empty string.
		this->writeMember("Rock.Roughness-Metalness-AmbientOcclusion");
		/* Not members of Rock: a second ".", a "/" after the set name, no "." right after it, nothing after it. */
		this->writeMember("Rock.Detail.Displacement");
		this->writeMember("Rock.Emission/Old");
		this->writeMember("RockSlab.Emission");
		this->writeMember("Rock.");
		/* Members whose purpose list is refused: skipped with the reason. */
		this->writeMember("Rock.Colour");
		// Opacity takes one channel, so Emission would begin at channel 1, and a colour has to
		// begin at channel 0.
		this->writeMember("Rock.Opacity-Emission");
		this->writeMember("Rock.NormalDX");
		this->start();

		const auto set = GPUTextureSet::find(*m_members, "Rock");
		ASSERT_FALSE(set.empty());

		struct Expected
		{
			TexturePurpose purpose;
			const char * name;
			uint8_t firstChannel;
			uint8_t channelCount;
			bool sRGB;
			bool normalMap;
			std::optional< std::string > fingerprint;
		};

		// The first channel is the running sum of the channels before it in the name: Color takes
		// 0 to 2, which puts Opacity at 3, while Roughness, Metalness and AmbientOcclusion take 0,
		// 1 and 2. The sRGB flag belongs to the whole member, so Opacity carries it as well when
		// it shares a file with Color.
		const std::vector< Expected > expected{
			{TexturePurpose::Color, "Rock.Color-Opacity", 0, 3, true, false, "colour bake"},
			{TexturePurpose::Opacity, "Rock.Color-Opacity", 3, 1, true, false, "colour bake"},
			{TexturePurpose::NormalGL, "Rock.NormalGL", 0, 2, false, true, "normal bake"},
			{TexturePurpose::Roughness, "Rock.Roughness-Metalness-AmbientOcclusion", 0, 1, false, false, std::nullopt},
			{TexturePurpose::Metalness, "Rock.Roughness-Metalness-AmbientOcclusion", 1, 1, false, false, std::nullopt},
			{TexturePurpose::AmbientOcclusion, "Rock.Roughness-Metalness-AmbientOcclusion", 2, 1, false, false, std::nullopt}
		};

		for ( const auto & entry : expected )
		{
			const auto * slot = set.slot(entry.purpose);
			ASSERT_NE(slot, nullptr) << to_cstring(entry.purpose);
			EXPECT_EQ(slot->name, entry.name) << to_cstring(entry.purpose);
			EXPECT_EQ(slot->purpose, entry.purpose);
			EXPECT_EQ(slot->firstChannel, entry.firstChannel) << to_cstring(entry.purpose);
			EXPECT_EQ(slot->channelCount, entry.channelCount) << to_cstring(entry.purpose);
			EXPECT_EQ(slot->sRGB, entry.sRGB) << to_cstring(entry.purpose);
			EXPECT_EQ(slot->normalMap, entry.normalMap) << to_cstring(entry.purpose);
			EXPECT_EQ(slot->bakeFingerprint, entry.fingerprint) << to_cstring(entry.purpose);
		}

		// Each of these does appear in a file name of the store, but under a refused name or one
		// that belongs to another set, so a null slot shows that nothing leaked into Rock.
		for ( const auto purpose : {TexturePurpose::NormalDX, TexturePurpose::Displacement, TexturePurpose::Emission} )
		{
			EXPECT_EQ(set.slot(purpose), nullptr) << to_cstring(purpose) << " is served by no member";
		}

		EXPECT_EQ(set.slot(static_cast< TexturePurpose >(9)), nullptr) << "a value past the purposes";

		/* The refused names are each reported once, with the name rule they break; the other names are not members at all. */
		EXPECT_EQ(m_traces.count(Base::Severity::Error, Tag, "The GPU texture 'Rock.Colour' of the set 'Rock' is ignored: a token outside the vocabulary (Color, Opacity, NormalGL, NormalDX, Roughness, Metalness, AmbientOcclusion, Displacement, Emission)."), 1U);
		EXPECT_EQ(m_traces.count(Base::Severity::Error, Tag, "The GPU texture 'Rock.Opacity-Emission' of the set 'Rock' is ignored: a colour that does not start at the first channel."), 1U);
		EXPECT_EQ(m_traces.count(Base::Severity::Error, Tag, "The GPU texture 'Rock.NormalDX' of the set 'Rock' is ignored: a Direct3D normal map (NormalDX) is a source only: bake it to NormalGL."), 1U);

		// The three exact messages account for three entries, so a total of three leaves no room
		// for a further one. It is counted before the lookups below, whose traces would otherwise
		// be mixed in.
		size_t tagged = 0;

		for ( const auto & entry : m_traces.entries() )
		{
			tagged += entry.tag == Tag ? 1 : 0;
		}

		EXPECT_EQ(tagged, 3U) << "nothing is said of the names that are not members";

		/* The other names make sets of their own; unknown and empty names make empty sets, silently. */
		ASSERT_NE(GPUTextureSet::find(*m_members, "RockSlab").slot(TexturePurpose::Emission), nullptr);
		// The purpose list starts after the last ".", so everything before it, inner dots
		// included, is the set name.
		ASSERT_NE(GPUTextureSet::find(*m_members, "Rock.Detail").slot(TexturePurpose::Displacement), nullptr);
		EXPECT_TRUE(GPUTextureSet::find(*m_members, "Moss").empty());
		EXPECT_TRUE(GPUTextureSet::find(*m_members, "").empty());
		// The character after "Roc" in the stored names is "k" and not ".", so the names do not
		// match.
		EXPECT_TRUE(GPUTextureSet::find(*m_members, "Roc").empty()) << "a prefix of a set name is not a set";
	}

	// An ambiguous purpose makes the whole set unusable instead of letting store order pick a
	// winner. The conflict is planted once between first tokens (Rock) and once with the second
	// token of a list (Moss).
	TEST_F(GPUTextureSetTest, TwoMembersServingOnePurposeRefuseTheSet)
	{
		ASSERT_TRUE(m_environment.servicesUp());
		this->writeMember("Rock.Color");
		this->writeMember("Rock.Color-Opacity");
		this->writeMember("Rock.NormalGL");
		this->writeMember("Moss.Metalness");
		this->writeMember("Moss.Roughness-Metalness");
		this->writeMember("Sand.Color");
		this->start();

		/* The earlier member is the one the store lists first, whichever that is. */
		const auto ambiguities = [this] (const std::string & set, const std::string & one, const std::string & other, const std::string & purpose) {
			const auto message = [&] (const std::string & earlier, const std::string & later) {
				return "The texture set '" + set + "' is ambiguous: '" + earlier + "' and '" + later + "' both serve " + purpose + ". It is refused: the material uses its sources.";
			};

			// The two wordings differ only in which member is named first. Their counts are added,
			// so a total of 1 means one report, in one order, whatever order the store lists its
			// files in. The set must have been looked up beforehand, since the lookup is what
			// writes the message.
			return m_traces.count(Base::Severity::Error, Tag, message(one, other)) + m_traces.count(Base::Severity::Error, Tag, message(other, one));
		};

		EXPECT_TRUE(GPUTextureSet::find(*m_members, "Rock").empty()) << "refused whole: not even its NormalGL";
		EXPECT_EQ(ambiguities("Rock", "Rock.Color", "Rock.Color-Opacity", "Color"), 1U);

		EXPECT_TRUE(GPUTextureSet::find(*m_members, "Moss").empty()) << "a purpose served later in a list counts too";
		EXPECT_EQ(ambiguities("Moss", "Moss.Metalness", "Moss.Roughness-Metalness", "Metalness"), 1U);

		// Sand sits in the same store as the two refused sets.
		EXPECT_FALSE(GPUTextureSet::find(*m_members, "Sand").empty()) << "other sets of the store are unaffected";
	}

	// Runs one table of fingerprints and materials through the check. Each row has its own member,
	// and so its own set, which keeps the rows independent although they share the store and the
	// source images.
	TEST_F(GPUTextureSetTest, CheckComparesTheFingerprintWithTheMaterialAndItsSourceFiles)
	{
		ASSERT_TRUE(m_environment.servicesUp());
		OVALIS_REQUIRE_TOOL("convert");

		const std::map< std::string, std::string > hashes{
			{"$stone", Tests::referenceSourceHash(this->writeSource("stone", "#804020"))},
			{"$rough", Tests::referenceSourceHash(this->writeSource("rough", "#C0C0C0"))},
			{"$normal", Tests::referenceSourceHash(this->writeSource("normal", "#8080FF"))}
		};
		// Written now so that the store lists it at start(), and deleted afterwards: the check
		// then meets a known name whose file is no longer there.
		const auto gone = this->writeSource("gone", "#000000");

		/* The fingerprint texts name the current hashes as $stone, $rough, $normal. */
		const auto withHashes = [&hashes] (std::string text) {
			for ( const auto & [key, hash] : hashes )
			{
				// Searches again from the beginning after each replacement, because one text can
				// hold the same key twice, as HashSecond does. The loop ends because a hash is
				// made of hexadecimal digits and cannot bring a "$" back in.
				for ( auto position = text.find(key); position != std::string::npos; position = text.find(key) )
				{
					text.replace(position, key.size(), hash);
				}
			}

			return text;
		};

		struct Case
		{
			const char * member;
			TexturePurpose purpose;
			std::string fingerprint;
			const char * material;
			CheckResult expected;
			std::string reason;
		};

		// A fragment without its outer braces, to be spliced after a comma: the rows that use it
		// append the closing "}" themselves.
		const std::string stoneColour{R"("purposes": {"Color": {"source": "stone"}})"};
		auto upperStone = hashes.at("$stone");
		// The cast to unsigned char is required because toupper is undefined for negative values
		// other than EOF. The result serves the HashUpper row, which shows that hashes are
		// compared case by case: the same digits in capitals count as a changed source.
		std::ranges::transform(upperStone, upperStone.begin(), [] (char digit) { return static_cast< char >(std::toupper(static_cast< unsigned char >(digit))); });
		// The rows also fix the order of the verdicts. OldRemote has an outdated version and an
		// unreachable source and must be SourcesUnavailable, so reachability is decided before the
		// version. HashSecond reads stone only, yet goes stale through rough: the recorded sources
		// of the member count together. A channel left out means 0, on either side, as
		// ChannelAbsent (2 against nothing) and ChannelZero (nothing against 0) show, while
		// ColourChannel shows that Color ignores channels altogether.
		const std::vector< Case > cases{
			{"NoBake.Color", TexturePurpose::Color, "", R"({"Name": "stone"})", CheckResult::NoFingerprint, ""},
			{"NotJSON.Color", TexturePurpose::Color, "baked on Tuesday", R"({"Name": "stone"})", CheckResult::NoFingerprint, ""},
			{"ArrayRoot.Color", TexturePurpose::Color, "[6]", R"({"Name": "stone"})", CheckResult::NoFingerprint, ""},
			{"NoSources.Color", TexturePurpose::Color, R"({"version": 6, )" + stoneColour + "}", R"({"Name": "stone"})", CheckResult::NoFingerprint, ""},
			{"SourcesArray.Color", TexturePurpose::Color, R"({"version": 6, "sources": ["stone"], )" + stoneColour + "}", R"({"Name": "stone"})", CheckResult::NoFingerprint, ""},
			{"NoPurposes.Color", TexturePurpose::Color, R"({"version": 6, "sources": {"stone": "$stone"}})", R"({"Name": "stone"})", CheckResult::NoFingerprint, ""},
			{"Remote.Color", TexturePurpose::Color, R"({"version": 6, "sources": {"stone": "$stone", "remote": "0123456789abcdef"}, )" + stoneColour + "}", R"({"Name": "stone"})", CheckResult::SourcesUnavailable, ""},
			{"Gone.Color", TexturePurpose::Color, R"({"version": 6, "sources": {"stone": "$stone", "gone": "0123456789abcdef"}, )" + stoneColour + "}", R"({"Name": "stone"})", CheckResult::SourcesUnavailable, ""},
			{"Nowhere.Color", TexturePurpose::Color, R"({"version": 6, "sources": {"nowhere": "0123456789abcdef"}, )" + stoneColour + "}", R"({"Name": "stone"})", CheckResult::SourcesUnavailable, ""},
			{"OldRemote.Color", TexturePurpose::Color, R"({"version": 5, "sources": {"remote": "0123456789abcdef"}, )" + stoneColour + "}", R"({"Name": "stone"})", CheckResult::SourcesUnavailable, ""},
			{"Version5.Color", TexturePurpose::Color, R"({"version": 5, "sources": {"stone": "$stone"}, )" + stoneColour + "}", R"({"Name": "stone"})", CheckResult::Stale, "it was baked by the texture pipeline version 5, the engine's is 6"},
			{"NoVersion.Color", TexturePurpose::Color, R"({"sources": {"stone": "$stone"}, )" + stoneColour + "}", R"({"Name": "stone"})", CheckResult::Stale, "it was baked by the texture pipeline version 0, the engine's is 6"},
			{"TextVersion.Color", TexturePurpose::Color, R"({"version": "6", "sources": {"stone": "$stone"}, )" + stoneColour + "}", R"({"Name": "stone"})", CheckResult::Stale, "it was baked by the texture pipeline version \"6\", the engine's is 6"},
			{"NoColor.Color", TexturePurpose::Color, R"({"version": 6, "sources": {"stone": "$stone"}, "purposes": {"Roughness": {"source": "stone"}}})", R"({"Name": "stone"})", CheckResult::Stale, "its fingerprint does not record Color"},
			{"OtherImage.Color", TexturePurpose::Color, R"({"version": 6, "sources": {"stone": "$stone"}, )" + stoneColour + "}", R"({"Name": "pebble"})", CheckResult::Stale, "its Color was baked from 'stone', the material now reads 'pebble'"},
			{"Channel.Roughness", TexturePurpose::Roughness, R"({"version": 6, "sources": {"rough": "$rough"}, "purposes": {"Roughness": {"source": "rough", "channel": 1}}})", R"({"Name": "rough", "SourceChannel": 2})", CheckResult::Stale, "its Roughness was baked from another channel of its image"},
			{"ChannelAbsent.Roughness", TexturePurpose::Roughness, R"({"version": 6, "sources": {"rough": "$rough"}, "purposes": {"Roughness": {"source": "rough", "channel": 2}}})", R"({"Name": "rough"})", CheckResult::Stale, "its Roughness was baked from another channel of its image"},
			{"ChannelZero.Roughness", TexturePurpose::Roughness, R"({"version": 6, "sources": {"rough": "$rough"}, "purposes": {"Roughness": {"source": "rough"}}})", R"({"Name": "rough", "SourceChannel": 0})", CheckResult::Fresh, ""},
			{"ColourChannel.Color", TexturePurpose::Color, R"({"version": 6, "sources": {"stone": "$stone"}, "purposes": {"Color": {"source": "stone", "channel": 1}}})", R"({"Name": "stone", "SourceChannel": 2})", CheckResult::Fresh, ""},
			{"Opacity.Color-Opacity", TexturePurpose::Opacity, R"({"version": 6, "sources": {"stone": "$stone"}, "purposes": {"Opacity": {"source": "stone", "channel": 3}}})", R"({"Name": "stone"})", CheckResult::Stale, "its Opacity was baked from another channel of its image"},
			{"Flip.NormalGL", TexturePurpose::NormalGL, R"({"version": 6, "sources": {"normal": "$normal"}, "purposes": {"NormalGL": {"source": "normal", "flip": true}}})", R"({"Name": "normal"})", CheckResult::Stale, "its normal was baked with another Y flip"},
			{"FlipBoth.NormalGL", TexturePurpose::NormalGL, R"({"version": 6, "sources": {"normal": "$normal"}, "purposes": {"NormalGL": {"source": "normal", "flip": true}}})", R"({"Name": "normal", "FlipNormalMapY": true})", CheckResult::Fresh, ""},
			{"Hash.Color", TexturePurpose::Color, R"({"version": 6, "sources": {"stone": "0000000000000000"}, )" + stoneColour + "}", R"({"Name": "stone"})", CheckResult::Stale, "its source 'stone' changed since the bake"},
			{"HashUpper.Color", TexturePurpose::Color, R"({"version": 6, "sources": {"stone": ")" + upperStone + R"("}, )" + stoneColour + "}", R"({"Name": "stone"})", CheckResult::Stale, "its source 'stone' changed since the bake"},
			{"HashSecond.Color", TexturePurpose::Color, R"({"version": 6, "sources": {"stone": "$stone", "rough": "$stone"}, )" + stoneColour + "}", R"({"Name": "stone"})", CheckResult::Stale, "its source 'rough' changed since the bake"},
			{"HashNumber.Color", TexturePurpose::Color, R"({"version": 6, "sources": {"stone": 12}, )" + stoneColour + "}", R"({"Name": "stone"})", CheckResult::Stale, "its source 'stone' changed since the bake"},
			{"Unhashed.Color", TexturePurpose::Color, R"({"version": 6, "sources": {"stone": "$stone"}, "purposes": {"Color": {"source": "rough"}}})", R"({"Name": "rough"})", CheckResult::Stale, "its source 'rough' changed since the bake"},
			{"Fresh.Color-Opacity", TexturePurpose::Color, R"({"version": 6, "sources": {"stone": "$stone", "rough": "$rough"}, "purposes": {"Color": {"source": "stone"}, "Opacity": {"source": "rough", "channel": 3}}})", R"({"Name": "stone"})", CheckResult::Fresh, ""},
			{"FreshOpacity.Color-Opacity", TexturePurpose::Opacity, R"({"version": 6, "sources": {"stone": "$stone", "rough": "$rough"}, "purposes": {"Color": {"source": "stone"}, "Opacity": {"source": "rough", "channel": 3}}})", R"({"Name": "rough", "SourceChannel": 3})", CheckResult::Fresh, ""}
		};

		// The members must all be on disk before the single start() below. The placeholders are
		// replaced here, with hashes taken from the images written above.
		for ( const auto & entry : cases )
		{
			this->writeMember(entry.member, withHashes(entry.fingerprint));
		}

		this->start();
		// Adds a source known by address only, so the name exists in the image store while there
		// is no local file to hash.
		ASSERT_TRUE(m_environment.merge(R"({"Stores": {"Images": [{"Name": "remote", "Source": "ExternalData", "Data": "https://example.org/remote.png"}]}})"));
		ASSERT_TRUE(m_images->isResourceExists("remote"));
		// Makes sure that the store did pick the file up; without this, the Gone row could pass
		// for the same reason as Nowhere, an unknown name.
		ASSERT_TRUE(m_images->localFilepath("gone").has_value());
		std::filesystem::remove(gone);

		for ( const auto & entry : cases )
		{
			const std::string member{entry.member};
			// Cuts at the first ".", which is enough here because the set names in the table
			// contain none.
			const auto set = GPUTextureSet::find(*m_members, member.substr(0, member.find('.')));
			const auto * slot = set.slot(entry.purpose);
			ASSERT_NE(slot, nullptr) << member;

			// A fresh memo per row, so that no hash found by one row can answer for the next.
			GPUTextureSet::HashMemo memo;
			// A marker that the check has to leave alone: the reason is written for Stale only,
			// and the comparison below expects this exact text after the other results.
			std::string reason{"untouched"};
			const auto result = GPUTextureSet::check(*slot, json(entry.material), *m_images, memo, reason);
			EXPECT_EQ(result, entry.expected) << member << ": " << to_cstring(result) << ", " << reason;
			EXPECT_EQ(reason, entry.expected == CheckResult::Stale ? entry.reason : "untouched") << member;
		}
	}

	// The memo is the lifetime of a hash: within one material a file is read once, and a new memo
	// means that it is read again. Both halves are shown with the same member, the same slot and
	// the same changed file.
	TEST_F(GPUTextureSetTest, TheMemoHashesEachSourceOnceAndAChangedByteMakesTheBakeStale)
	{
		ASSERT_TRUE(m_environment.servicesUp());
		OVALIS_REQUIRE_TOOL("convert");

		const auto stone = this->writeSource("stone", "#804020");
		const auto rough = this->writeSource("rough", "#C0C0C0");
		// Color and Opacity come from different files, but the fingerprint covers both, so
		// checking either purpose involves both hashes.
		const auto fingerprint = R"({"version": 6, "sources": {"stone": ")" + Tests::referenceSourceHash(stone) + R"(", "rough": ")" + Tests::referenceSourceHash(rough)
			+ R"("}, "purposes": {"Color": {"source": "stone"}, "Opacity": {"source": "rough", "channel": 3}}})";
		this->writeMember("Rock.Color-Opacity", fingerprint);
		this->start();

		const auto set = GPUTextureSet::find(*m_members, "Rock");
		ASSERT_NE(set.slot(TexturePurpose::Color), nullptr);
		ASSERT_NE(set.slot(TexturePurpose::Opacity), nullptr);

		GPUTextureSet::HashMemo memo;
		std::string reason;
		ASSERT_EQ(GPUTextureSet::check(*set.slot(TexturePurpose::Color), json(R"({"Name": "stone"})"), *m_images, memo, reason), CheckResult::Fresh) << reason;
		// The memo is an ordered list of pairs, and rough comes before stone although the
		// fingerprint writes stone first. Checking Color alone has already hashed both.
		const GPUTextureSet::HashMemo hashed{{"rough", Tests::referenceSourceHash(rough)}, {"stone", Tests::referenceSourceHash(stone)}};
		EXPECT_EQ(memo, hashed);

		/* One byte of a source changes: a check with the material's memo does not read the file again... */
		std::vector< uint8_t > bytes;
		ASSERT_TRUE(Base::IO::fileGetContents(rough, bytes));
		// Flips the lowest bit of the middle byte. The length stays the same, so only the content
		// can give the change away, and an XOR with 1 can never leave the byte as it was.
		bytes[bytes.size() / 2] ^= 0x01;
		ASSERT_TRUE(Base::IO::filePutContents(rough, std::string{bytes.begin(), bytes.end()}));

		const auto opacity = json(R"({"Name": "rough", "SourceChannel": 3})");
		// Fresh is the expected answer although the file has changed: the hash comes from the memo
		// filled before the edit.
		EXPECT_EQ(GPUTextureSet::check(*set.slot(TexturePurpose::Opacity), opacity, *m_images, memo, reason), CheckResult::Fresh) << reason;
		EXPECT_EQ(memo, hashed) << "each source hashed once for the material";

		/* ... the next material's check does, and finds the bake stale. */
		GPUTextureSet::HashMemo next;
		EXPECT_EQ(GPUTextureSet::check(*set.slot(TexturePurpose::Opacity), opacity, *m_images, next, reason), CheckResult::Stale);
		EXPECT_EQ(reason, "its source 'rough' changed since the bake");
		// Only rough is listed: it is the first source compared, and its mismatch ends the check
		// before stone is hashed.
		const GPUTextureSet::HashMemo rehashed{{"rough", Tests::referenceSourceHash(rough)}};
		EXPECT_EQ(next, rehashed) << "the check stops at the first changed source";
		// The front entry is rough in both memos, so this compares the same file before and after
		// the edit.
		EXPECT_NE(next.front().second, hashed.front().second);
	}

	// Fixes the hash to known values, because fingerprints store it as text: a different byte
	// treatment, digit count or letter case would make existing bakes look stale.
	TEST(GPUTextureSetSourceHashTest, FilesHashAsSignedBytesInSixteenLowerCaseDigits)
	{
		const Tests::ScratchDirectory scratch;

		struct Case
		{
			const char * file;
			// Sign extension turns 0x80 into 0xFFFFFFFFFFFFFF80 before the XOR, which also flips
			// the 56 bits above the byte. The "high" row would give another hash if bytes were
			// taken as unsigned, while "abc" gives the same one either way.
			std::string bytes;
			const char * expected;
		};

		/* "abc" and the empty file are the textbook FNV-1a-64 values; bytes above 0x7F enter sign-extended. */
		const std::vector< Case > cases{
			{"abc", "abc", "e71fa2190541574b"},
			{"empty", "", "cbf29ce484222325"},
			{"high", "\x80\xFF\x41", "ad095f1974fb9993"}
		};

		for ( const auto & entry : cases )
		{
			ASSERT_TRUE(Base::IO::filePutContents(scratch / entry.file, entry.bytes));
			EXPECT_EQ(GPUTextureSet::sourceHash(scratch / entry.file), entry.expected) << entry.file;
		}

		/* A file longer than one read goes through in pieces, as one hash. */
		const auto bytes = Tests::KTX2Testing::pattern(200001, 7);
		// The odd length cannot be split evenly into reads of an even size, so a short last piece
		// has to be hashed as well.
		ASSERT_TRUE(Base::IO::filePutContents(scratch / "long", std::string{bytes.begin(), bytes.end()}));
		EXPECT_EQ(GPUTextureSet::sourceHash(scratch / "long"), Tests::referenceSourceHash(scratch / "long"));

		const Tests::TraceCapture traces;
		// Failure is an empty optional, which cannot be confused with the hash of an empty file, a
		// normal sixteen-digit value.
		EXPECT_EQ(GPUTextureSet::sourceHash(scratch / "missing"), std::nullopt);
		EXPECT_EQ(GPUTextureSet::sourceHash(scratch.path()), std::nullopt) << "a directory has no content hash";
	}
}

namespace Ovl::Graphics
{
	namespace
	{
		namespace Decoding = Testing::BlockDecoding;

		// Two tiles each way, enough for a wrong block order to show in the comparison.
		constexpr uint32_t MemberSize{8};

		/* An 8 × 8 RGBA pattern of distinct texels, translucent, as 4 × 4 tiles encoded by the engine's block encoder. */
		CompressedMipLevel
		encodedLevel (bool normalMap)
		{
			CompressedMipLevel level;
			level.width = level.height = MemberSize;

			// Tiles go row by row, left to right, the order in which a block-compressed level
			// stores its blocks. Four blocks of 16 bytes make 64 bytes; swapping the loops would
			// exchange the top right and bottom left tiles.
			for ( uint32_t tileY = 0; tileY < MemberSize; tileY += 4 )
			{
				for ( uint32_t tileX = 0; tileX < MemberSize; tileX += 4 )
				{
					std::array< uint8_t, BlockEncoders::TileBytes > tile{};

					for ( uint32_t texel = 0; texel < 16; ++texel )
					{
						// Texels are also numbered by row inside the tile: texel 6 of the tile at
						// (4, 0) is x = 4 + 2 = 6, y = 0 + 1 = 1.
						const auto x = tileX + texel % 4;
						const auto y = tileY + texel / 4;
						// With x and y at most 7 the values fit a byte: red goes from 10 to 220,
						// green from 250 down to 54 and alpha from 120 to 225. Only blue needs the
						// modulo, since 7 × 7 × 9 is 441. Texel (6, 1) becomes 190, 222, 54, 225.
						tile[texel * 4 + 0] = static_cast< uint8_t >(x * 30 + 10);
						tile[texel * 4 + 1] = static_cast< uint8_t >(250 - y * 28);
						tile[texel * 4 + 2] = static_cast< uint8_t >((x * y * 9) % 256);
						tile[texel * 4 + 3] = static_cast< uint8_t >(120 + (x ^ y) * 15);
					}

					// Sized for BC7 but used for both encoders: a BC5 block has 16 bytes too, so
					// the whole array can be appended in either case.
					std::array< uint8_t, BlockEncoders::BC7BlockBytes > block{};

					if ( normalMap )
					{
						// BC5 keeps two channels, red and green; the blue and alpha of the pattern
						// are dropped.
						BlockEncoders::encodeBC5(tile.data(), block.data());
					}
					else
					{
						BlockEncoders::encodeBC7(tile.data(), block.data());
					}

					level.data.insert(level.data.end(), block.begin(), block.end());
				}
			}

			return level;
		}

		/*
		 * The renderer with the compressed-image, image and 2D-texture containers started over a scratch data directory
		 * whose "GPUTextures" store holds Rock.Color-Opacity (BC7), Rock.NormalGL (BC5) and Broken.Color (not KTX2), read
		 * by a file system started over a scratch home. The painter goes first, then the harness stops the resources and the
		 * renderer.
		 */
		class GPUTextureSetTextureTest : public ::testing::Test
		{
			protected:

				void
				SetUp () override
				{
					// Has to match the --data-directory argument given to m_harness, which points
					// at the "assets" directory of the same scratch.
					const auto store = m_scratch / "assets" / "data-stores" / "GPUTextures";
					ASSERT_TRUE(KTX2Writer::write(store / "Rock.Color-Opacity.ktx2", VK_FORMAT_BC7_UNORM_BLOCK, std::vector< CompressedMipLevel >{m_colour}, 0, "", false));
					ASSERT_TRUE(KTX2Writer::write(store / "Rock.NormalGL.ktx2", VK_FORMAT_BC5_UNORM_BLOCK, std::vector< CompressedMipLevel >{m_normal}, 0, "", false));
					// The name is valid, so the member is listed and gets a slot; it is the
					// content that fails, and only once the file is loaded.
					ASSERT_TRUE(Base::IO::filePutContents(store / "Broken.Color.ktx2", std::string{"not a KTX2 container"}));

					/* The store is read from the data directory by the file system, started over a scratch home. */
					m_environment.redirectHome(m_scratch.path().string());
					// The order matters from here on: the home is redirected before the file
					// system starts, the primary services run before the harness, and the
					// containers are declared before the resources are initialized.
					ASSERT_TRUE(m_harness.platform().primaryServices().initialize());
					ASSERT_TRUE(m_harness.start());

					auto & resources = m_harness.resources();
					resources.declareContainer< CompressedImageResource >("Compressed image manager", "GPUTextures");
					resources.declareContainer< ImageResource >("Image manager", "Images");
					resources.declareContainer< TextureResource::Texture2D >("Texture 2D manager", "Images");
					ASSERT_TRUE(resources.initialize());

					m_members = resources.container< CompressedImageResource >();
					m_textures = resources.container< TextureResource::Texture2D >();
					ASSERT_NE(m_members, nullptr);
					ASSERT_NE(m_textures, nullptr);

					// Made last because it needs the started renderer.
					m_painter = std::make_unique< Tests::TargetPainter >(m_harness.renderer());
				}

				/* The RGBA8 texels of the texture's first level as a shader fetches them. */
				std::vector< uint8_t >
				sampled (const TextureResource::Texture2D & texture)
				{
					return Tests::fetchTexels2D(m_harness.renderer(), *m_painter, texture, 0);
				}

				// Members are built in this order and destroyed in reverse. The scratch directory
				// must come first, since the harness takes its path in an initializer, and it also
				// outlives the harness that reads from it. Moving it below m_harness would use it
				// before it exists.
				Tests::ScratchDirectory m_scratch;
				Tests::ScopedEnvironment m_environment;
				Tests::TraceCapture m_traces;
				// Kept for the whole test because these same blocks are written to the files and
				// later decoded on the CPU as the reference.
				const CompressedMipLevel m_colour{encodedLevel(false)};
				const CompressedMipLevel m_normal{encodedLevel(true)};
				Tests::RendererHarness m_harness{{"--window-less", "--data-directory", (m_scratch / "assets").string()}};
				std::unique_ptr< Tests::TargetPainter > m_painter;
				// Raw pointers into the harness's resources, null until SetUp() fetches them, and
				// valid only while the harness lives.
				Resources::Container< CompressedImageResource > * m_members{nullptr};
				Resources::Container< TextureResource::Texture2D > * m_textures{nullptr};
		};
	}

	TEST_F(GPUTextureSetTextureTest, MembersBecomeTexturesSampledAsTheirBlocksDecode)
	{
		const auto set = GPUTextureSet::find(*m_members, "Rock");
		ASSERT_NE(set.slot(TexturePurpose::Color), nullptr);
		ASSERT_NE(set.slot(TexturePurpose::NormalGL), nullptr);

		/* The colour member: its blocks uploaded as they are, sampled through an sRGB view. */
		const auto colour = GPUTextureSet::texture(*m_textures, *m_members, *set.slot(TexturePurpose::Color));
		ASSERT_NE(colour, nullptr);
		// The texture is registered under the member name with the store name in front, so both
		// slots of the member lead to one entry.
		EXPECT_EQ(colour->name(), "GPUTextures/Rock.Color-Opacity");
		ASSERT_TRUE(colour->isLoaded()) << "created on this thread before returning";
		EXPECT_TRUE(colour->isSRGB());
		EXPECT_FALSE(colour->isNormalMap());
		// The file was written as UNORM: the sRGB format comes from the slot's flag, not from the
		// container.
		EXPECT_EQ(colour->image()->format(), VK_FORMAT_BC7_SRGB_BLOCK);
		// Sampling an sRGB format returns linear values, so the decoded reference is converted
		// likewise before comparing. One step of difference is allowed for rounding.
		Tests::expectNear(this->sampled(*colour), Tests::decodedSRGB(Decoding::decodeLevel(m_colour.data, MemberSize, MemberSize, Decoding::Encoding::BC7)), 1, "colour member");

		/* Its Opacity slot is the same member: the same texture. */
		EXPECT_EQ(GPUTextureSet::texture(*m_textures, *m_members, *set.slot(TexturePurpose::Opacity)), colour);

		/* The normal map: linear, flagged, its two channels as the blocks decode. */
		const auto normal = GPUTextureSet::texture(*m_textures, *m_members, *set.slot(TexturePurpose::NormalGL));
		ASSERT_NE(normal, nullptr);
		ASSERT_TRUE(normal->isLoaded());
		EXPECT_FALSE(normal->isSRGB());
		EXPECT_TRUE(normal->isNormalMap());
		EXPECT_EQ(normal->image()->format(), VK_FORMAT_BC5_UNORM_BLOCK);
		// No sRGB conversion of the reference here: the normal map's channels are read linearly.
		Tests::expectNear(this->sampled(*normal), Decoding::decodeLevel(m_normal.data, MemberSize, MemberSize, Decoding::Encoding::BC5), 1, "normal member (the device rounds BC5 its own way)");

		EXPECT_EQ(m_traces.count(Base::Severity::Error, Tag, "Unable to create the texture of the GPU texture 'Rock.NormalGL' !"), 0U);
	}

	TEST_F(GPUTextureSetTextureTest, AMissingOrBrokenMemberGivesNoTexture)
	{
		/* A slot naming nothing of the store: never the container's default image in its place. */
		GPUTextureSet::Slot missing;
		// Built by hand because a lookup would not return a slot for a member that is not there;
		// the name is what the texture request goes by.
		missing.name = "Rock.Emission";
		missing.purpose = TexturePurpose::Emission;
		EXPECT_EQ(GPUTextureSet::texture(*m_textures, *m_members, missing), nullptr);
		EXPECT_EQ(m_traces.count(Base::Severity::Error, Tag, "The GPU texture 'Rock.Emission' is not in the GPUTextures store !"), 1U);

		/* A member whose file is refused: no texture of the default image either, the first time or later. */
		const auto set = GPUTextureSet::find(*m_members, "Broken");
		ASSERT_NE(set.slot(TexturePurpose::Color), nullptr);

		// Asked twice because a failed load may leave a trace in the container: a second request
		// must not find something there and return it as a texture. Each attempt reports its own
		// error, hence the count of 2 below.
		for ( int attempt = 0; attempt < 2; ++attempt )
		{
			EXPECT_EQ(GPUTextureSet::texture(*m_textures, *m_members, *set.slot(TexturePurpose::Color)), nullptr) << attempt;
		}

		EXPECT_EQ(m_traces.count(Base::Severity::Error, Tag, "Unable to create the texture of the GPU texture 'Broken.Color' !"), 2U);
		// The failure must leave nothing behind under the texture's name, so a later lookup cannot
		// pick up a default image as Broken.Color.
		EXPECT_EQ(m_textures->findResource("GPUTextures/Broken.Color"), nullptr);
	}
}
