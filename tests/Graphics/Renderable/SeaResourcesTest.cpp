/*
 * Loads flat seas and oceans into the fixture's manager and checks the level, depth, submersion
 * and normal they answer, through one helper shared by both kinds. A load is started first, then
 * waited for, and the status is asserted before anything of the sea is read. The refusal test
 * works the other way round: it hands over input that cannot be built and counts the captured
 * traces, so what the trace holds at each count matters.
 */
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Graphics/Geometry/VertexGridResource.hpp"
#include "Graphics/Renderable/SeaResources.hpp"
#include "RenderableTesting.hpp"

namespace Ovl::Graphics::Renderable
{
	namespace
	{
		using Severity = Base::Severity;
		using Status = Resources::Status;
		using Vector3 = Scenes::SeaLevelInterface::Vector3;

		using SeaRenderables = Tests::RenderableTesting::Fixture;

		// The material is handed back without waiting for its load. The tests pass it straight to
		// a sea and wait on the sea instead. The names that exist in the store are those the
		// fixture writes: Red, Green and Blue.
		std::shared_ptr< Material::Interface >
		material (Resources::Manager & resources, const std::string & name)
		{
			return resources.container< Material::StandardResource >()->getResource(name, false);
		}

		/* What both kinds of sea answer at a level, whatever their surface. */
		void
		expectSeaAnswers (const Scenes::SeaLevelInterface & sea, float level)
		{
			struct Probe
			{
				Vector3 position;
				bool submerged;
				float depth;
			};

			// Depth is the level minus Y, so it is positive below the surface and negative above
			// it. At level -2 the second probe sits at Y -2.5 with depth 0.5, and the third at Y 0
			// with depth -2. The first probe lies exactly on the surface, which counts as not
			// submerged.
			const std::vector< Probe > probes{
				{{4.0F, level, -9.0F}, false, 0.0F},
				{{4.0F, level - 0.5F, -9.0F}, true, 0.5F},
				{{-300.0F, level + 2.0F, 1000.0F}, false, -2.0F},
			};

			EXPECT_EQ(sea.getLevel(), level);

			for ( const auto & probe : probes )
			{
				SCOPED_TRACE(testing::Message{} << "Y " << probe.position[1]);
				EXPECT_EQ(sea.isSubmerged(probe.position), probe.submerged);
				EXPECT_FLOAT_EQ(sea.getDepthAt(probe.position), probe.depth);
				EXPECT_EQ(sea.getLevelAt(probe.position), level);
				EXPECT_EQ(sea.getNormalAt(probe.position), (Vector3{0.0F, 1.0F, 0.0F}));
			}

			// The arguments are X, Z, then an offset added to the level, while the answer is
			// ordered X, Y, Z. At level -2 the point is (3, -0.5, 7).
			const auto point = sea.getLevelAt(3.0F, 7.0F, 1.5F);
			EXPECT_EQ(point[0], 3.0F);
			EXPECT_FLOAT_EQ(point[1], level + 1.5F);
			EXPECT_EQ(point[2], 7.0F);
		}
	}

	// A plain test without the fixture, since only class constants are read. The expected values
	// are spelled out so that changing an identifier fails here.
	TEST(RenderableSeaIdentity, ClassLabelsAndIdentifiers)
	{
		EXPECT_STREQ(BasicSeaResource::ClassId, "BasicSeaResource");
		EXPECT_EQ(BasicSeaResource::ClassUID, 0xA53F0EE1CD7DE9E8ULL);
		EXPECT_STREQ(OceanResource::ClassId, "OceanResource");
		EXPECT_EQ(OceanResource::ClassUID, 0xED0D7D954CF36131ULL);
	}

	TEST_F(SeaRenderables, BasicSeasLieAtTheirLevel)
	{
		const auto blue = material(this->resources(), "Blue");

		struct Case
		{
			const char * name;
			float level;
		};

		for ( const auto & entry : {Case{"Low", -2.0F}, Case{"Raised", 0.25F}, Case{"Zero", 0.0F}} )
		{
			SCOPED_TRACE(entry.name);

			const auto sea = std::make_shared< BasicSeaResource >(this->resources(), entry.name);
			// 64 is the size, 8 the cells along a side and 3 the texture coordinate multiplier.
			// Eight cells need nine points along a side, which is the count expected below.
			ASSERT_TRUE(sea->load(64.0F, 8, blue, entry.level, 3.0F));
			ASSERT_TRUE(waitFor(sea));
			// Waiting ends on a failed load too, so the status has to be checked separately.
			ASSERT_EQ(sea->status(), Status::Loaded);
			EXPECT_TRUE(sea->isFlagEnabled(Abstract::IsReadyForInstantiation));
			expectSeaAnswers(*sea, entry.level);

			/* The drawn surface lies at the level: every vertex of the grid, and its box. */
			const auto * geometry = dynamic_cast< const Geometry::VertexGridResource * >(sea->geometry(0));
			ASSERT_NE(geometry, nullptr);
			EXPECT_EQ(geometry->name(), std::string{entry.name} + "GridGeometry");
			EXPECT_EQ(geometry->localData().pointCount(), 9U);
			EXPECT_EQ(geometry->localData().uvMultiplier()[0], 3.0F);

			for ( const float height : geometry->localData().heights() )
			{
				// An assertion rather than an expectation, so that a wrong grid stops at its first
				// vertex instead of reporting every one.
				ASSERT_EQ(height, entry.level);
			}

			// A flat sea has a box without height: its lowest and highest Y are both the level.
			EXPECT_EQ(sea->boundingBox().minimum[1], entry.level);
			EXPECT_EQ(sea->boundingBox().maximum[1], entry.level);
			EXPECT_EQ(sea->material(0), blue.get());
			EXPECT_EQ(sea->layerRasterizationOptions(0), nullptr);
			EXPECT_TRUE(sea->isOpaque(0));
		}

		/* The default sea: flat at 0, 1024 units of 16 cells, the default material. */
		const auto standard = std::make_shared< BasicSeaResource >(this->resources(), "Standard");
		ASSERT_TRUE(standard->load());
		ASSERT_TRUE(waitFor(standard));
		ASSERT_EQ(standard->status(), Status::Loaded);
		EXPECT_EQ(standard->geometry(0)->name(), "DefaultBasicSeaGeometry");
		EXPECT_EQ(standard->material(0)->name(), "Default");
		expectSeaAnswers(*standard, 0.0F);
	}

	TEST_F(SeaRenderables, SeasRefuseWhatTheyCannotBeBuiltFrom)
	{
		const auto blue = material(this->resources(), "Blue");

		/* Any JSON definition of a basic sea fails without a message of its own. */
		m_traces.clear();
		const auto fromJSON = std::make_shared< BasicSeaResource >(this->resources(), "FromJSON");
		EXPECT_FALSE(fromJSON->load(Tests::RenderableTesting::parse(R"({"Size": 10})")));
		EXPECT_EQ(fromJSON->status(), Status::Failed);

		for ( const auto & entry : m_traces.entries() )
		{
			EXPECT_NE(entry.tag, "BasicSeaResource") << entry.message;
		}

		struct Case
		{
			const char * name;
			float size;
			const char * message;
		};

		// At level 0 a negative size is reported as a geometry that cannot be generated. The same
		// size at level 1, further down, is reported as a grid that cannot be initialized, so the
		// two levels are built along different paths.
		for ( const auto & entry : {Case{"BadFlat", -1.0F, "Unable to generate a basic sea geometry !"}} )
		{
			m_traces.clear();
			const auto sea = std::make_shared< BasicSeaResource >(this->resources(), entry.name);
			EXPECT_FALSE(sea->load(entry.size, 8, blue, 0.0F));
			EXPECT_EQ(m_traces.count(Severity::Error, "BasicSeaResource", entry.message), 1U);
		}

		m_traces.clear();
		const auto badRaised = std::make_shared< BasicSeaResource >(this->resources(), "BadRaised");
		EXPECT_FALSE(badRaised->load(-1.0F, 8, blue, 1.0F));
		EXPECT_EQ(m_traces.count(Severity::Error, "BasicSeaResource", "Unable to initialize a basic sea grid !"), 1U);

		m_traces.clear();
		// The size and cell count are valid here, so the null material is the one thing left to
		// refuse. Two traces come out of it: one from the sea and one from the renderable object
		// it attaches the material to.
		const auto materialless = std::make_shared< BasicSeaResource >(this->resources(), "Materialless");
		EXPECT_FALSE(materialless->load(10.0F, 2, nullptr, 0.0F));
		EXPECT_EQ(m_traces.count(Severity::Error, "BasicSeaResource", "Unable to use material for basic sea 'Materialless' !"), 1U);
		EXPECT_TRUE(m_traces.anyContains("The material resource is null ! Unable to attach it to the renderable object 'Materialless' "));

		/* An ocean: JSON refused with a warning, a surface it cannot build, no material. */
		m_traces.clear();
		const auto oceanJSON = std::make_shared< OceanResource >(this->resources(), "OceanJSON");
		EXPECT_FALSE(oceanJSON->load(Tests::RenderableTesting::parse("{}")));
		EXPECT_EQ(m_traces.count(Severity::Warning, "OceanResource", "This resource is not intended to be loaded by a JSON file!"), 1U);

		// 63 is the only field moved away from its default. The ocean test below loads with the
		// default patch size, so the refusal comes from this value.
		Geometry::OceanSurfaceParameters odd{};
		odd.patchQuads = 63;
		const auto oddOcean = std::make_shared< OceanResource >(this->resources(), "Odd");
		EXPECT_FALSE(oddOcean->load(odd, blue));
		EXPECT_EQ(oddOcean->status(), Status::Failed);
		EXPECT_EQ(m_traces.count(Severity::Error, "OceanResource", "Ocean 'Odd': unable to build its surface !"), 1U);

		// The trace is not cleared between the oceans. Each message carries the name of its ocean,
		// which keeps each count at one.
		const auto dry = std::make_shared< OceanResource >(this->resources(), "Dry");
		EXPECT_FALSE(dry->load(Geometry::OceanSurfaceParameters{}, nullptr));
		EXPECT_EQ(m_traces.count(Severity::Error, "OceanResource", "Ocean 'Dry': no material !"), 1U);
	}

	TEST_F(SeaRenderables, AnOceanAnswersFromItsLevelWhileItsSurfaceWaves)
	{
		Geometry::OceanSurfaceParameters parameters{};
		parameters.seaLevel = -2.0F;

		const auto ocean = std::make_shared< OceanResource >(this->resources(), "Ocean");
		ASSERT_TRUE(ocean->load(parameters, material(this->resources(), "Blue")));
		ASSERT_TRUE(waitFor(ocean));
		ASSERT_EQ(ocean->status(), Status::Loaded);
		EXPECT_TRUE(ocean->isFlagEnabled(Abstract::IsReadyForInstantiation));
		// Checked before the surface is dereferenced on the next lines.
		ASSERT_NE(ocean->surface(), nullptr);
		EXPECT_EQ(ocean->surface()->name(), "OceanSurface");
		// The geometry that is drawn and the surface are the same object, not two copies.
		EXPECT_EQ(ocean->geometry(0), ocean->surface().get());
		EXPECT_TRUE(ocean->boundingBox().isValid());

		// The ocean gives the same answers as a flat sea, including a normal pointing straight up:
		// these queries use the sea level and ignore the waves.
		expectSeaAnswers(*ocean, -2.0F);
		EXPECT_EQ(ocean->getLevelAt(3.0F, 7.0F, 1.5F), (Vector3{3.0F, -0.5F, 7.0F}));
	}
}
