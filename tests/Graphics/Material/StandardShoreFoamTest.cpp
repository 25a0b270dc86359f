/*
 * Generates the shore-foam part of a standard material's fragment shader and checks both its text
 * and that it compiles. A foaming water material and a fake generator go into a hand-built
 * fragment stage, which declares the names the foam code reads before asking the material for that
 * code, then adds an output and produces the source. One test walks a table of geometry, generator
 * and opacity settings to see which foam sources turn on. The other checks the exact lines left
 * when no source is on.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Graphics/Geometry/Interface.hpp"
#include "Graphics/Material/MaterialTesting.hpp"
#include "Graphics/Material/StandardResource.hpp"
#include "Support/GraphicsDoubles.hpp"
#include "Support/TessalineTesting.hpp"
#include "Tessaline/Declaration/Function.hpp"
#include "Tessaline/FragmentShader.hpp"

namespace Ovl::Graphics::Material
{
	namespace
	{
		using Color = StandardResource::Color;

		/* A water material with shore foam, built by the setters and marked created, as the generators find it. */
		std::shared_ptr< StandardResource >
		foamingWater (const std::string & name, bool depthBasedOpacity)
		{
			auto material = std::make_shared< StandardResource >(Tests::FakeServiceProvider::instance(), name);
			// The setters below run inside this manual enqueuing, so it has to come first.
			EXPECT_TRUE(material->initializeEnqueuing(true));
			EXPECT_TRUE(material->setTransmissionComponentFromGrabPass(0.8F, Color{0.2F, 0.5F, 0.6F, 1.0F}, 4.0F, 1.0F));
			EXPECT_TRUE(material->enableDepthBasedOpacity(depthBasedOpacity));
			EXPECT_TRUE(material->enableShoreFoam(Color{0.9F, 0.95F, 1.0F, 1.0F}, 1.5F, 1.0F, 2.0F, 0.8F));

			// The load is ended only if it is still in manual enqueuing, so that abandonLoading()
			// is expected to succeed just where it applies.
			if ( material->status() == Resources::Status::ManualEnqueuing )
			{
				EXPECT_TRUE(material->abandonLoading());
			}

			material->enableFlag(IsCreated);

			return material;
		}

		/* A generator for an instance whose level-0 geometry carries the flags, with the given generator flags. */
		struct Program
		{
			// The renderable and the instance receive raw pointers to members of this object, so a
			// Program must outlive their use, and a copy would still point into the original.
			Program (uint32_t geometryFlags, uint32_t generatorFlags)
			{
				geometry.setGeometryFlags(geometryFlags);
				renderable.levelZero = &geometry;
				instance->placed = &renderable;
				generator.enableFlag(generatorFlags);
			}

			Tests::FakeGeometry geometry{"Surface"};
			Tests::FakeRenderable renderable;
			std::shared_ptr< Tests::FakeRenderableInstance > instance{std::make_shared< Tests::FakeRenderableInstance >()};
			// Must stay declared after instance: members are initialised in declaration order, and
			// this initialiser passes that pointer on.
			Tests::FakeGenerator generator{{Tessaline::SetType::PerView, Tessaline::SetType::PerSceneTransforms, Tessaline::SetType::PerModel, Tessaline::SetType::PerModelLayer}, "TestGenerator", instance};
		};

		/* Stands in for the ocean surface's whitecap function of its fragment stage. */
		Tessaline::Declaration::Function
		whitecapStandIn ()
		{
			Tessaline::Declaration::Function function{"ocWhitecapAt", "float"};
			function.addInParameter("vec2", "xz");
			// Gives values from 0 up to but not including 1 that vary with x alone: x = 25 gives
			// fract(2.5) = 0.5.
			function.addInstruction("\treturn fract(xz.x * 0.1);\n");

			return function;
		}

		/* The fragment stage around the foam code: what the scene generator, the grab-pass transmission and the ocean
		 * surface declare before it, and an output that reads every foamed quantity. */
		bool
		generateFoamStage (const StandardResource & material, Program & program, bool oceanInputs, bool grabPassDepths, Tessaline::FragmentShader & fragment)
		{
			const auto set = program.generator.setIndexes().set(Tessaline::SetType::PerModelLayer);
			EXPECT_TRUE(fragment.declare(material.getUniformBlock(set, 0)));
			EXPECT_TRUE(fragment.declare(Tessaline::Declaration::StageInput{0, "vec4", "svPositionWorldSpace", "smooth"}));
			EXPECT_TRUE(fragment.declare(Tessaline::Declaration::StageInput{1, "vec3", "CameraWorldPosition", "flat"}));
			EXPECT_TRUE(fragment.declare(Tessaline::Declaration::OutputFragment{0, "vec4", "svOutputFragment"}));

			// The caller chooses these inputs by what it expects. Foam code that reads one left
			// out names something undeclared, and the compile check then fails.
			if ( oceanInputs )
			{
				EXPECT_TRUE(fragment.declare(Tessaline::Declaration::StageInput{2, "vec2", "hfPixelXZ", "smooth"}));
				EXPECT_TRUE(fragment.declare(whitecapStandIn()));
			}

			if ( grabPassDepths )
			{
				// The scene lies 2 linear units behind the water (12 against 10), and 0.5 is below
				// the 0.99999 limit in the band expression, so that factor is 1.
				fragment.addTopInstruction("\tconst float gpSceneDepth = 0.5;\n\tconst float gpLinearSceneDepth = 12.0;\n\tconst float gpLinearWaterDepth = 10.0;\n");
			}

			if ( !material.generateShoreFoamFragmentShader(program.generator, fragment) )
			{
				return false;
			}

			// Reading all three results makes compilation depend on each of them being declared
			// with a fitting type.
			fragment.addOutputInstruction("\tsvOutputFragment = vec4(SurfaceAlbedoFoamed.rgb * SurfaceRoughnessFoamed, SurfaceTransmissionFoamed);\n");

			return fragment.generateSourceCode(program.generator);
		}

		bool
		names (const Tessaline::AbstractShader & stage, const std::string & text)
		{
			// A plain substring search: spacing and number formatting must match the generated
			// text exactly, while a bare prefix also matches.
			return stage.sourceCode().find(text) != std::string::npos;
		}
	}

	TEST(StandardShoreFoamTest, EachSourceIsOnWhereItsInputsExistAndEveryCombinationCompiles)
	{
		using Tessaline::Generator::IsSceneRendering;
		using Tessaline::Generator::UseBindlessTextures;

		constexpr uint32_t Ocean{Geometry::EnableHeightfieldSurface | Geometry::EnableOceanSurface};
		constexpr uint32_t Mesh{Geometry::EnableNormal | Geometry::EnablePrimaryTextureCoordinates};

		struct Case
		{
			const char * name;
			bool depthBasedOpacity;
			uint32_t geometryFlags;
			uint32_t generatorFlags;
			bool band;
			bool whitecaps;
		};

		// The band is expected only where depth-based opacity, scene rendering and bindless
		// textures come together, whatever the geometry. Whitecaps are expected in the rows with
		// both ocean flags, all of which render the scene; the heightfield flag alone is not
		// enough.
		const std::vector< Case > cases{
			{"both", true, Ocean, IsSceneRendering | UseBindlessTextures, true, true},
			{"band on a mesh", true, Mesh, IsSceneRendering | UseBindlessTextures, true, false},
			{"whitecaps without bindless", true, Ocean, IsSceneRendering, false, true},
			{"whitecaps without depth-based opacity", false, Ocean, IsSceneRendering | UseBindlessTextures, false, true},
			{"a heightfield that is no ocean", true, Geometry::EnableHeightfieldSurface, IsSceneRendering, false, false},
			{"none outside the scene", true, Mesh, UseBindlessTextures, false, false},
			{"none", false, Mesh, IsSceneRendering | UseBindlessTextures, false, false},
		};

		for ( const auto & entry : cases )
		{
			SCOPED_TRACE(entry.name);

			const auto water = foamingWater("Water", entry.depthBasedOpacity);
			Program program{entry.geometryFlags, entry.generatorFlags};

			const auto sources = water->shoreFoamSources(program.generator);
			EXPECT_EQ(sources.waterDepthBand, entry.band);
			EXPECT_EQ(sources.whitecaps, entry.whitecaps);

			Tessaline::FragmentShader fragment{"Foam", "460", "core"};
			// A refused stage ends the whole test here, whereas the other mismatches are recorded
			// and the remaining rows still run.
			ASSERT_TRUE(generateFoamStage(*water, program, entry.whitecaps, entry.band, fragment));

			/* The pattern functions only where foam is drawn. */
			EXPECT_EQ(names(fragment, "float sfFoamPattern (in vec2 p, in float footprint)"), entry.band || entry.whitecaps) << fragment.sourceCode();
			// Comparing with the negated flag checks both ways: the constant must be present
			// without a band and absent with one.
			EXPECT_EQ(names(fragment, "const float SurfaceShoreFoam = 0.0;"), !entry.band);
			// The band fades with water depth: 1 at depth 0, 0.5 at half of shoreFoamParameters.x,
			// and 0 from that depth on. Either comparison being false zeroes it.
			EXPECT_EQ(names(fragment, "const float sfBand = (1.0 - smoothstep(0.0, ubMaterial.shoreFoamParameters.x, sfWaterDepth)) * float(sfToSurface.y < 0.0) * float(gpSceneDepth < 0.99999);"), entry.band);
			// Coverage exceeding the pattern by 0.1 gives 0.4, and by 0.25 or more gives full
			// foam. Taking the maximum keeps overlapping shore foam and whitecaps from adding up
			// past 1.
			EXPECT_EQ(names(fragment, "const float SurfaceFoamCoverage = max(SurfaceShoreFoam, clamp((wcCoverage - wcPattern) * 4.0, 0.0, 1.0));"), entry.whitecaps);
			EXPECT_EQ(names(fragment, "const float SurfaceFoamCoverage = SurfaceShoreFoam;"), !entry.whitecaps);
			EXPECT_TRUE(names(fragment, "const float SurfaceTransmissionFoamed = "));

			Tests::expectCompiles(fragment, Tests::ShaderStage::Fragment);
		}
	}

	TEST(StandardShoreFoamTest, WithoutASourceTheFoamedQuantitiesAreThePlainOnes)
	{
		// No depth-based opacity rules out the band, and a geometry without the ocean flags rules
		// out whitecaps.
		const auto water = foamingWater("Calm", false);
		Program program{Geometry::EnableNormal, Tessaline::Generator::IsSceneRendering};

		Tessaline::FragmentShader fragment{"Calm", "460", "core"};
		ASSERT_TRUE(generateFoamStage(*water, program, false, false, fragment));

		/* A coverage of the constant 0: the mixes give back their first operand, the transmission is multiplied by 1. */
		const std::string albedo = water->albedoExpression();

		for ( const auto & line : {
			// The first two entries are wrapped in std::string because the loop deduces one
			// element type for the whole list, and the others are string concatenations.
			std::string{"const float SurfaceShoreFoam = 0.0;"},
			std::string{"const float SurfaceFoamCoverage = SurfaceShoreFoam;"},
			"const vec4 SurfaceAlbedoFoamed = vec4(mix((" + albedo + ").rgb, ubMaterial.shoreFoamColor.rgb, SurfaceFoamCoverage), (" + albedo + ").a);",
			"const float SurfaceRoughnessFoamed = mix(" + water->roughnessInputExpression() + ", ubMaterial.shoreFoamParameters.z, SurfaceFoamCoverage);",
			"const float SurfaceTransmissionFoamed = " + water->transmissionFactorExpression() + " * (1.0 - SurfaceFoamCoverage);"} )
		{
			EXPECT_TRUE(names(fragment, line)) << line << "\n" << fragment.sourceCode();
		}

		EXPECT_FALSE(names(fragment, "sfHash")) << "no function is declared without a source";
		Tests::expectCompiles(fragment, Tests::ShaderStage::Fragment);
	}
}
