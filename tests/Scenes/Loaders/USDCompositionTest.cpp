/*
 * Writes small USD text layers to a scratch directory, composes them through the loader's stage
 * composition, and checks the resulting prims, values, metrics and trace messages. Most tests go
 * through one fixture: write the layers, start a trace capture, compose from a named root layer,
 * then look up prims by path. The archive and memory budget tests drive the resolver and reader
 * directly, because one reads from memory and the other needs its own composition options. Message
 * wording is part of what is checked, so rewording a warning or an error in the composer breaks
 * tests here.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Scenes/Loaders/USDParser.hpp"
#include "Scenes/Loaders/USDZArchive.hpp"
#include "Support/ByteBuilder.hpp"
#include "Support/ScratchDirectory.hpp"
#include "Support/TraceCapture.hpp"

using namespace Ovl;
namespace USD = Ovl::Scenes::Loaders::USD;
namespace Reader = Ovl::Scenes::Loaders::USD::Reader;
using Base::Severity;

namespace
{
	// Message counts are filtered by this tag, so it has to equal the one the composer traces
	// under; otherwise a count expected to be 1 comes out as 0.
	constexpr auto Tag{"USDLoader"};

	/** @brief Layers written into a stage directory, composed from one of them as a loader would. */
	class Stage final
	{
		public:

			// The resolver gets the scratch directory both as its confinement and as its only
			// search path, so a name such as 'strong.usda' is looked up among the files the test
			// wrote.
			Stage ()
			{
				m_resolver.setConfinementDirectory(m_scratch.path());
				m_resolver.setSearchPaths({m_scratch.path().string()});
			}

			void
			write (const std::string & name, const std::string & text)
			{
				// Names may hold subdirectories: 'nested/middle.usda' needs 'nested' to exist
				// before the file is written. For a plain name the parent is the scratch directory
				// itself.
				std::filesystem::create_directories((m_scratch / name).parent_path());
				m_scratch.write(name, text);
			}

			/** @brief Reads the root layer from its file and composes it; false when either fails. */
			bool
			compose (const std::string & root, bool composeArcs)
			{
				Reader::Layer layer;
				std::string warnings;
				std::string errors;

				if ( !Reader::loadLayerFromFile(m_scratch / root, {}, layer, warnings, errors) )
				{
					// A layer that cannot be loaded is recorded as a test failure here, not merely
					// returned as false. Tests that expect compose() to return false therefore
					// pass only when the composition refused the stage, never because of a typing
					// error in the root layer.
					ADD_FAILURE() << errors;

					return false;
				}

				// The root's relative name doubles as the label that the composer quotes in its
				// messages, which is why the tests can match texts such as 'root.usda' without
				// knowing the scratch path.
				return USD::composeStage(m_resolver, layer, composeArcs, root, stage, metrics);
			}

			/** @brief The default value of an attribute of the composed stage, as reals or integers; empty when none. */
			[[nodiscard]]
			std::vector< double >
			value (const std::string & primPath, const std::string & name) const
			{
				const auto * prim = stage.find(primPath);
				const auto * property = prim != nullptr ? prim->property(name) : nullptr;

				// A missing prim, a missing property and a property without a default value all
				// give the same empty result, so comparing with a one-element vector also proves
				// that the prim and the property exist.
				if ( property == nullptr || !property->value )
				{
					return {};
				}

				// Reals come first and integers are appended after them, so a test can compare
				// with doubles whichever of the two lists holds the number.
				std::vector< double > values{property->value->reals};

				for ( const auto integer : property->value->integers )
				{
					values.push_back(static_cast< double >(integer));
				}

				return values;
			}

			// Both outputs are public and are handed to each compose() call, so a test that
			// composes several roots must check one result before asking for the next.
			Reader::Stage stage;
			USD::StageMetrics metrics;

		private:

			// Declared before the resolver, so it is destroyed after it: the directory object
			// outlives the resolver that was given its path.
			Tests::ScratchDirectory m_scratch;
			Reader::AssetResolver m_resolver;
	};

	[[nodiscard]]
	size_t
	passMessages (const Tests::TraceCapture & capture)
	{
		// Only texts holding '(pass ' count, such as "(pass 2)" in the reference cycle error. The
		// warning about "16 composition passes" does not match, as no parenthesis stands right
		// before the word.
		size_t count = 0;

		for ( const auto & entry : capture.entries() )
		{
			count += entry.message.find("(pass ") != std::string::npos ? 1 : 0;
		}

		return count;
	}
}

TEST(USDComposition, TheMemoryLimitFollowsTheFileSizeUpToTheFileCap)
{
	struct Case
	{
		uint64_t fileSize;
		uint32_t limit;
	};

	// The expected limit is sixteen times the file size, held between 256 and 4096 MiB: 16 MiB
	// gives exactly 256, 100 MiB gives 1600, 256 MiB gives 4096, and 300 MiB would give 4800 but
	// is capped. The last two rows guard against overflow: 2^60 times 16 is 2^64, which wraps to 0
	// in 64 bits and would come out as the minimum if the product were taken before the cap.
	const std::vector< Case > cases{
		{0, 256},
		{uint64_t{1} << 20, 256},
		{uint64_t{16} << 20, 256},
		{uint64_t{100} << 20, 1600},
		{uint64_t{256} << 20, 4096},
		{uint64_t{300} << 20, 4096},
		{uint64_t{8} << 30, 4096},
		{uint64_t{1} << 60, 4096},
		{std::numeric_limits< uint64_t >::max(), 4096}};

	for ( const auto & [fileSize, limit] : cases )
	{
		Reader::LoadOptions options{7};
		USD::setLoadOptions(options, fileSize);

		EXPECT_EQ(options.maxMemoryLimitInMB, limit) << fileSize;
	}
}

TEST(USDComposition, SublayersAreMergedStrongestFirst)
{
	Stage stage;
	stage.write("root.usda", R"(#usda 1.0
(
    upAxis = "Z"
    metersPerUnit = 0.01
    subLayers = [@strong.usda@, @weak.usda@]
)
def Xform "World" { float size = 1 }
)");
	// The expected strength order is root, strong, nested/middle, weak: a sublayer's own sublayers
	// rank directly below it and above its next sibling. Each attribute is written in two
	// neighbouring layers of that order, except 'weight', which only the weakest has.
	stage.write("strong.usda", R"(#usda 1.0
(
    upAxis = "Y"
    subLayers = [@nested/middle.usda@]
)
over "World" { float size = 2  float colour = 2 }
)");
	stage.write("nested/middle.usda", "#usda 1.0\nover \"World\" { float colour = 3  float depth = 3 }\n");
	stage.write("weak.usda", "#usda 1.0\ndef \"World\" { float depth = 4  float weight = 4  def Mesh \"Box\" { } }\ndef \"Other\" { }\n");

	const Tests::TraceCapture capture;
	// Arcs are switched off, yet the sublayers still have to be merged: the flag governs
	// references and the other arcs, not the layer stack.
	ASSERT_TRUE(stage.compose("root.usda", false));

	EXPECT_EQ(stage.value("/World", "size"), std::vector< double >{1.0});
	EXPECT_EQ(stage.value("/World", "colour"), std::vector< double >{2.0});
	EXPECT_EQ(stage.value("/World", "depth"), std::vector< double >{3.0});
	EXPECT_EQ(stage.value("/World", "weight"), std::vector< double >{4.0});
	ASSERT_NE(stage.stage.find("/World/Box"), nullptr);
	// The type comes from the root's 'def Xform'; neither the 'over' nor the untyped 'def' in the
	// weaker layers may clear it.
	EXPECT_EQ(stage.stage.find("/World")->typeName, "Xform");
	EXPECT_NE(stage.stage.find("/Other"), nullptr);

	/* The metadata stay the root layer's. */
	EXPECT_TRUE(stage.metrics.zUp);
	EXPECT_EQ(stage.metrics.metersPerUnit, 0.01F);
	// Neither time code is authored, so the range takes its defaults: it starts at 0 and has no
	// end.
	EXPECT_EQ(stage.metrics.startTimeCode, 0.0);
	EXPECT_EQ(stage.metrics.endTimeCode, std::numeric_limits< double >::infinity());
	// The root's sublayer list is kept after the merge, with its own two entries and without the
	// one that strong.usda names.
	EXPECT_EQ(stage.stage.metadata.subLayers.size(), 2U);
	EXPECT_TRUE(capture.entries().empty());
}

TEST(USDComposition, SublayerCyclesAndMissingSublayers)
{
	Stage stage;
	stage.write("root.usda", "#usda 1.0\n(\n    subLayers = [@a.usda@]\n)\n");
	// The way back is spelled './root.usda' while the stage was opened as 'root.usda', so the
	// cycle is found only if both spellings are recognised as the same layer.
	stage.write("a.usda", "#usda 1.0\n(\n    subLayers = [@./root.usda@]\n)\n");
	stage.write("self.usda", "#usda 1.0\n(\n    subLayers = [@self.usda@]\n)\n");
	stage.write("gap.usda", "#usda 1.0\n(\n    subLayers = [@absent.usda@]\n    upAxis = \"Z\"\n)\ndef \"A\" { }\n");

	const Tests::TraceCapture capture;
	EXPECT_FALSE(stage.compose("root.usda", true));
	EXPECT_FALSE(stage.compose("self.usda", true));

	// A copy taken at this point, because the same capture goes on collecting the messages of the
	// later compositions in this test.
	const auto entries = capture.entries();
	ASSERT_EQ(entries.size(), 2U);
	EXPECT_EQ(entries[0].severity, Severity::Error);
	EXPECT_TRUE(entries[0].message.starts_with("Unable to composite sublayers of 'root.usda' : sublayer cycle: ")) << entries[0].message;
	EXPECT_TRUE(entries[1].message.starts_with("Unable to composite sublayers of 'self.usda' : sublayer cycle: ")) << entries[1].message;

	/* Layers sharing their sublayers: each is composed once (twenty levels of two branches would be a million). */
	for ( int level = 0; level < 20; ++level )
	{
		// Each level names the next one twice, once plainly and once with './', so spotting the
		// duplicate also depends on the resolved file and not on the written path.
		const auto next = "level" + std::to_string(level + 1) + ".usda";
		stage.write("level" + std::to_string(level) + ".usda", "#usda 1.0\n(\n    subLayers = [@" + next + "@, @./" + next + "@]\n)\ndef \"L" + std::to_string(level) + "\" { }\n");
	}

	stage.write("level20.usda", "#usda 1.0\ndef \"Bottom\" { }\n");
	ASSERT_TRUE(stage.compose("level0.usda", true));
	EXPECT_NE(stage.stage.find("/Bottom"), nullptr);
	EXPECT_NE(stage.stage.find("/L19"), nullptr);
	std::string shared;

	for ( const auto & entry : capture.entries() )
	{
		if ( entry.message.starts_with("While compositing the sublayers of 'level0.usda' : ") )
		{
			shared = entry.message;
		}
	}

	size_t onceNotes = 0;

	// All notes of one composition arrive in a single message, so occurrences are counted inside
	// it. Levels 0 to 19 each skip their second branch once, which makes 20; a layer composed
	// again through another branch would add more.
	for ( auto at = shared.find("is already in the stack; it is composed once"); at != std::string::npos; at = shared.find("is already in the stack", at + 1) )
	{
		++onceNotes;
	}

	EXPECT_EQ(onceNotes, 20U);

	// Unlike a cycle, a missing sublayer is no failure: the stage composes from what is left and a
	// warning names the gap.
	ASSERT_TRUE(stage.compose("gap.usda", true));
	EXPECT_NE(stage.stage.find("/A"), nullptr);
	EXPECT_EQ(capture.entries().back().severity, Severity::Warning);
	EXPECT_TRUE(capture.entries().back().message.starts_with("While compositing the sublayers of 'gap.usda' : the sublayer 'absent.usda' of ")) << capture.entries().back().message;
}

TEST(USDComposition, ArcsAreResolvedInPassesLocalOpinionsStrongest)
{
	Stage stage;
	// One prim carries every kind of arc. 'shared' is written locally (10), in the class (1) and
	// in the referenced part (3), so it shows that the local value wins; the other attributes each
	// come from a single arc and show that this arc was followed.
	stage.write("scene.usda", R"(#usda 1.0
(
    upAxis = "Z"
)
class "_class_Base" { float inherited = 1  float shared = 1 }
def "Template" { float internal = 2 }
def "Thing" (
    inherits = </_class_Base>
    prepend references = [@parts/part.usda@</Part>, </Template>]
    payload = @heavy.usda@
    variants = { string look = "red" }
    prepend variantSets = "look"
)
{
    float shared = 10
    variantSet "look" = {
        "red" { float tint = 5 }
        "blue" { float tint = 6 }
    }
}
)");
	// This reference is found only after part.usda has been brought in, so it takes a further
	// pass. Its '../' is relative to the 'parts' directory, not to the scene's.
	stage.write("parts/part.usda", R"(#usda 1.0
def Xform "Part" (references = @../deeper.usda@) { float fromPart = 3  float shared = 3  def Mesh "Body" { } }
)");
	// The reference to this layer names no prim, so defaultPrim decides: 'Deep' is taken although
	// 'First' comes before it. heavy.usda has no defaultPrim and its one root prim is used.
	stage.write("deeper.usda", "#usda 1.0\n(\n    defaultPrim = \"Deep\"\n)\ndef \"First\" { }\ndef \"Deep\" { float deep = 7 }\n");
	stage.write("heavy.usda", "#usda 1.0\ndef \"Payload\" { float heavy = 8 }\n");

	const Tests::TraceCapture capture;
	ASSERT_TRUE(stage.compose("scene.usda", true));

	EXPECT_EQ(stage.value("/Thing", "shared"), std::vector< double >{10.0});
	EXPECT_EQ(stage.value("/Thing", "inherited"), std::vector< double >{1.0});
	EXPECT_EQ(stage.value("/Thing", "internal"), std::vector< double >{2.0});
	EXPECT_EQ(stage.value("/Thing", "fromPart"), std::vector< double >{3.0});
	EXPECT_EQ(stage.value("/Thing", "deep"), std::vector< double >{7.0});
	EXPECT_EQ(stage.value("/Thing", "heavy"), std::vector< double >{8.0});
	EXPECT_EQ(stage.value("/Thing", "tint"), std::vector< double >{5.0});
	ASSERT_NE(stage.stage.find("/Thing/Body"), nullptr);
	EXPECT_EQ(stage.stage.find("/Thing")->typeName, "Xform");

	const auto * thing = stage.stage.find("/Thing");
	// Resolved arcs must be removed from the prim. Any left behind would count as unresolved and
	// keep the composer running passes until it gives up with a warning.
	EXPECT_TRUE(thing->references.empty());
	EXPECT_TRUE(thing->payloads.empty());
	EXPECT_TRUE(thing->inherits.empty());
	EXPECT_TRUE(thing->variantSets.empty());
	EXPECT_EQ(passMessages(capture), 0U);
	EXPECT_TRUE(capture.entries().empty());
}

TEST(USDComposition, AMissingReferenceSpendsEveryPassAndWarnsOnce)
{
	Stage stage;
	stage.write("scene.usda", "#usda 1.0\n(\n    upAxis = \"Z\"\n)\ndef \"A\" (references = @absent.usda@) { float kept = 1 }\n");

	const Tests::TraceCapture capture;
	ASSERT_TRUE(stage.compose("scene.usda", true));
	EXPECT_EQ(capture.count(Severity::Warning, Tag, "'scene.usda' still has unresolved arcs after 16 composition passes (a missing asset, or a deeper nesting)."), 1U);
	EXPECT_EQ(capture.entries().size(), 1U);
	EXPECT_EQ(stage.value("/A", "kept"), std::vector< double >{1.0});
	// The unresolved reference stays on the prim, which is what makes the composer try again in
	// each pass; the prim's own content is kept and the composition still succeeds.
	EXPECT_EQ(stage.stage.find("/A")->references.size(), 1U);
}

TEST(USDComposition, WithArcsOffNothingIsAskedOrResolved)
{
	Stage stage;
	stage.write("scene.usda", "#usda 1.0\n(\n    upAxis = \"Z\"\n)\ndef \"A\" (references = @part.usda@) { }\n");
	stage.write("part.usda", "#usda 1.0\ndef \"P\" { def Mesh \"M\" { } }\n");

	const Tests::TraceCapture capture;
	ASSERT_TRUE(stage.compose("scene.usda", false));
	EXPECT_TRUE(capture.entries().empty());
	EXPECT_EQ(stage.stage.find("/A/M"), nullptr);
	EXPECT_EQ(stage.stage.find("/A")->references.size(), 1U);

	// The same files composed with arcs on show that the reference could be resolved all along, so
	// the flag alone explains the missing mesh above.
	ASSERT_TRUE(stage.compose("scene.usda", true));
	EXPECT_NE(stage.stage.find("/A/M"), nullptr);
}

TEST(USDComposition, AReferenceCycleIsRefused)
{
	Stage stage;
	stage.write("a.usda", "#usda 1.0\n(\n    upAxis = \"Z\"\n)\ndef \"P\" (references = @b.usda@</X>) { }\n");
	stage.write("b.usda", "#usda 1.0\ndef \"X\" (references = @a.usda@</P>) { }\n");

	const Tests::TraceCapture capture;
	EXPECT_FALSE(stage.compose("a.usda", true));
	// The cycle shows in the second pass: the first replaces the reference on /P with the content
	// of /X, which brings along a reference back to /P in a.usda, and the second refuses to follow
	// it.
	EXPECT_EQ(capture.count(Severity::Error, Tag, "Unable to composite the arcs of 'a.usda' (pass 2) : reference cycle: 'a.usda' leads /P back to /P, which it came from\n"), 1U) << capture.entries().back().message;
}

/* Y (USD's fallback when not authored) and Z are the up axes a stage may state; another one is read as Y, with a warning. */
TEST(USDComposition, MetricsAndTheUpAxisWarning)
{
	struct Case
	{
		std::string metadata;
		bool zUp;
		float metersPerUnit;
		double start;
		double end;
		bool warned{false};
	};

	const std::vector< Case > cases{
		{"", false, 1.0F, 0.0, std::numeric_limits< double >::infinity()},
		{"upAxis = \"Y\"", false, 1.0F, 0.0, std::numeric_limits< double >::infinity()},
		{"upAxis = \"X\"", false, 1.0F, 0.0, std::numeric_limits< double >::infinity(), true},
		{"upAxis = \"Z\"\n metersPerUnit = 0.01\n startTimeCode = 2\n endTimeCode = 9", true, 0.01F, 2.0, 9.0}};

	for ( const auto & entry : cases )
	{
		// A new directory and resolver for each row, so that no layer or result carries over from
		// the previous metadata.
		Stage stage;
		stage.write("m.usda", "#usda 1.0\n(\n " + entry.metadata + "\n)\n");

		const Tests::TraceCapture capture;
		ASSERT_TRUE(stage.compose("m.usda", true)) << entry.metadata;
		EXPECT_EQ(stage.metrics.zUp, entry.zUp) << entry.metadata;
		EXPECT_EQ(stage.metrics.metersPerUnit, entry.metersPerUnit) << entry.metadata;
		EXPECT_EQ(stage.metrics.startTimeCode, entry.start) << entry.metadata;
		EXPECT_EQ(stage.metrics.endTimeCode, entry.end) << entry.metadata;
		EXPECT_EQ(capture.count(Severity::Warning, Tag, "'m.usda' declares the up axis 'X', which is neither Y nor Z: it is read as Y up."), entry.warned ? 1U : 0U) << entry.metadata;
		EXPECT_EQ(capture.countStarting(Severity::Warning, Tag, ""), entry.warned ? 1U : 0U) << entry.metadata;
	}
}

TEST(USDComposition, AnArchiveResolvesItsReferencesInsideItself)
{
	/* The layout three.js's exporter writes: model.usda pulling geometries in by prepended references. */
	const std::string model{R"(#usda 1.0
(
    defaultPrim = "Root"
    metersPerUnit = 1
    upAxis = "Y"
)
def Xform "Root"
{
    def Xform "Object_1" (
        prepend references = @./geometries/Geometry_1.usda@</Geometry>
    )
    {
        matrix4d xformOp:transform = ( (1, 0, 0, 0), (0, 1, 0, 0), (0, 0, 1, 0), (0, 0, 0, 1) )
        uniform token[] xformOpOrder = ["xformOp:transform"]
    }
}
)"};
	const std::string geometry{"#usda 1.0\n(\n    defaultPrim = \"Geometry\"\n)\ndef \"Geometry\" { def Mesh \"Geometry\" { int[] faceVertexCounts = [3] int[] faceVertexIndices = [0, 1, 2] point3f[] points = [(0, 0, 0), (1, 0, 0), (0, 1, 0)] } }\n"};

	// Two buffers grow side by side: the first takes each file's header and content, the second
	// the matching entry of the ZIP central directory, which has to follow all the files.
	Tests::ByteBuilder archive;
	Tests::ByteBuilder directory;
	uint16_t count = 0;

	for ( const auto & [name, content] : std::vector< std::pair< std::string, std::string > >{{"model.usda", model}, {"geometries/Geometry_1.usda", geometry}} )
	{
		// Taken before the header is written, because the central directory entry must point at
		// the start of that header.
		const auto offset = static_cast< uint32_t >(archive.size());
		const auto size = static_cast< uint32_t >(content.size());
		// The compression method is 0 (stored), so the compressed and uncompressed sizes are the
		// same number and the content follows the name unchanged.
		archive.u32(0x04034B50).u16(20).u16(0).u16(0).u16(0).u16(0).u32(0).u32(size).u32(size).u16(static_cast< uint16_t >(name.size())).u16(0).text(name).text(content);
		directory.u32(0x02014B50).u16(20).u16(20).u16(0).u16(0).u16(0).u16(0).u32(0).u32(size).u32(size).u16(static_cast< uint16_t >(name.size())).u16(0).u16(0).u16(0).u16(0).u32(0).u32(offset).text(name);
		++count;
	}

	// Read before the directory is appended: the closing record needs the position where the
	// directory begins, not where it ends.
	const auto directoryOffset = static_cast< uint32_t >(archive.size());
	archive.text(directory.bytes()).u32(0x06054B50).u16(0).u16(0).u16(count).u16(count).u32(static_cast< uint32_t >(directory.size())).u32(directoryOffset).u16(0);
	const auto & text = archive.bytes();
	const auto * first = reinterpret_cast< const std::byte * >(text.data());

	Scenes::Loaders::USDZArchive usdz;
	ASSERT_TRUE(usdz.openMemory({first, first + text.size()}, "three.usdz"));

	Reader::AssetResolver resolver;
	// The resolver has to be equipped before the root layer is loaded, since the layers exist only
	// in the archive's memory and no directory is configured to find them in.
	usdz.equip(resolver);
	Reader::Layer root;
	std::string warnings;
	std::string errors;
	ASSERT_TRUE(Reader::loadLayerFromAsset(resolver, usdz.rootLayer(), {}, root, warnings, errors)) << errors;

	const Tests::TraceCapture capture;
	Reader::Stage composed;
	USD::StageMetrics metrics;
	ASSERT_TRUE(USD::composeStage(resolver, root, true, "three.usdz", composed, metrics));
	ASSERT_NE(composed.find("/Root/Object_1"), nullptr);
	EXPECT_EQ(composed.find("/Root/Object_1")->typeName, "Xform");
	ASSERT_NE(composed.find("/Root/Object_1")->property("xformOp:transform"), nullptr);
	// The referenced outer 'Geometry' prim merges into Object_1 and loses its name; what appears
	// below is its child mesh, which is also called 'Geometry'.
	const auto * object = composed.find("/Root/Object_1/Geometry");
	ASSERT_NE(object, nullptr);
	EXPECT_EQ(object->typeName, "Mesh");
	ASSERT_NE(object->property("points"), nullptr);
	// Points count as elements, not as coordinates: three points give 3, not 9.
	EXPECT_EQ(object->property("points")->value->elementCount(), 3U);
	EXPECT_FALSE(metrics.zUp);
	EXPECT_TRUE(capture.entries().empty()) << capture.entries().front().message;
}

TEST(USDComposition, ArcsThatMultiplyContentStopAtTheBudget)
{
	/* Every pass turns each prim of the bomb into eight, each holding a thousand values and eight references more. */
	const Tests::ScratchDirectory scratch;
	std::string bomb{"#usda 1.0\ndef \"X\" {\n    float[] weight = ["};

	for ( int index = 0; index < 1000; ++index )
	{
		bomb += "1, ";
	}

	bomb += "]\n";

	for ( int index = 0; index < 8; ++index )
	{
		// Each child refers back to the prim that contains it, so every resolved reference brings
		// eight new ones and the content would never stop growing.
		bomb += "    def \"C" + std::to_string(index) + "\" (references = @bomb.usda@</X>) { }\n";
	}

	scratch.write("bomb.usda", bomb + "}\n");
	const auto root = scratch.write("scene.usda", "#usda 1.0\ndef \"P\" (references = @bomb.usda@</X>) { }\n");

	Reader::AssetResolver resolver;
	resolver.setConfinementDirectory(scratch.path());
	Reader::Layer working;
	std::string warnings;
	std::string errors;
	ASSERT_TRUE(Reader::loadLayerFromFile(root, {}, working, warnings, errors)) << errors;

	Reader::AllArcsCompositionOptions options;
	// The passes are run by hand because composeStage() takes no composition options, and a budget
	// of 1 MiB is reached after little work.
	options.loadOptions.maxMemoryLimitInMB = 1;
	size_t passes = 0;

	for ( ; passes < 16 && working.hasUnresolvedReferences(1048576); ++passes )
	{
		Reader::Layer output;

		// A refused pass leaves the loop before the counter moves, so 'passes' holds the completed
		// ones. After passes 1 to 4 the stage would hold 1, 9, 73 and 585 arrays of a thousand
		// values; 585,000 values exceed 1 MiB even at four bytes each, so the fourth pass cannot
		// complete.
		if ( !Reader::compositeAllArcs(resolver, working, output, warnings, errors, options) )
		{
			break;
		}

		working = std::move(output);
	}

	EXPECT_LT(passes, 5U);
	EXPECT_TRUE(errors.ends_with("would pass the memory budget of 1 MiB\n")) << errors;
}

TEST(USDComposition, ArcsKeepTheNestingLimit)
{
	/* 600 levels in a layer, referenced below 600 levels of another: 1200 once composed. */
	std::string deep{"#usda 1.0\ndef \"D\" {"};
	std::string closing{"}"};

	for ( int level = 0; level < 599; ++level )
	{
		deep += "def \"D\" {";
		closing += "}";
	}

	Stage stage;
	stage.write("deep.usda", deep + closing + "\n");
	// R sits at level 601 and takes the place of the topmost D of deep.usda, whose 599 lower
	// levels follow: 1200 in all. Each file alone stays under the 1024 limit and loads, so only
	// the composition can notice the excess.
	stage.write("scene.usda", "#usda 1.0\n(\n    upAxis = \"Z\"\n)\n" + deep + "def \"R\" (references = @deep.usda@</D>) { }" + closing + "\n");

	const Tests::TraceCapture capture;
	EXPECT_FALSE(stage.compose("scene.usda", true));
	ASSERT_FALSE(capture.entries().empty());
	EXPECT_TRUE(capture.entries().back().message.ends_with("deeper than 1024 levels\n")) << capture.entries().back().message;
}
