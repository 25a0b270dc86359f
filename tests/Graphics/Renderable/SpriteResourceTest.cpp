/*
 * Loads sprites from JSON definitions, or through code calls, and checks the quad, the bounds, the
 * flags and the material they end up with. The fixture prepares two solid pictures and a movie in
 * the data stores, and tests name these in the definitions they pass to its loading helper. A test
 * checks the load status first and then reads the sprite's geometry or material. Where a
 * definition is wrong, the expected result is either a warning with a fallback value or a failed
 * sprite with an exact error text, both read from the fixture's recorded traces.
 */
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Graphics/Renderable/SpriteResource.hpp"
#include "RenderableTesting.hpp"

namespace Ovl::Graphics::Renderable
{
	namespace
	{
		using Severity = Base::Severity;
		using Status = Resources::Status;

		/* Sprites over a leaf picture ImageMagick made and a two-frame movie of it. */
		class SpriteRenderables : public Tests::RenderableTesting::Fixture
		{
			protected:

				void
				prepareStores (Tests::ResourcesEnvironment & environment) override
				{
					// The pictures come from an external command, so this has to stand before the
					// first run of it.
					OVALIS_REQUIRE_TOOL("convert");

					const auto images = environment.dataStores() / "Images";
					std::filesystem::create_directories(images);
					ASSERT_EQ(Tests::runTool({"convert", "-size", "8x8", "xc:#40a040", (images / "Leaf.png").string()}), 0);
					ASSERT_EQ(Tests::runTool({"convert", "-size", "8x8", "xc:#a04040", (images / "Ember.png").string()}), 0);
					// The movie names its frames by the resource names of the two pictures above,
					// without folder or extension.
					environment.writeData("Movies/Flame.json", R"({"Frames": [{"Image": "Leaf"}, {"Image": "Ember"}]})");
				}

				std::shared_ptr< SpriteResource >
				sprite (const std::string & name, const std::string & definition)
				{
					return this->loadDefinition< SpriteResource >(name, definition);
				}

				// The cast result is dereferenced directly, so layer 0 must hold a
				// StandardResource; callers assert that the sprite is Loaded before they come
				// here.
				static const Material::StandardResource &
				standardMaterial (const SpriteResource & sprite)
				{
					return *dynamic_cast< const Material::StandardResource * >(sprite.material(0));
				}
		};
	}

	TEST(RenderableSpriteIdentity, ClassLabelIdentifierAndNames)
	{
		EXPECT_STREQ(SpriteResource::ClassId, "SpriteResource");
		EXPECT_EQ(SpriteResource::ClassUID, 0xE4CE1CB927E54540ULL);

		// Each argument gives one digit, in order. The first stands for an animated sprite and the
		// second for CenterAtBottom, as the names QuadSprite010 and QuadSprite110 of the loaded
		// sprites below show.
		EXPECT_EQ(SpriteResource::quadName(false, false, false), "QuadSprite000");
		EXPECT_EQ(SpriteResource::quadName(false, true, false), "QuadSprite010");
		EXPECT_EQ(SpriteResource::quadName(true, false, true), "QuadSprite101");
	}

	TEST_F(SpriteRenderables, SpritesShareTheirQuadsAndAnimatedOnesHaveAGroupPerFrame)
	{
		const auto first = this->sprite("First", R"({"Type": "Texture", "Data": {"Name": "Leaf"}, "CenterAtBottom": true})");
		const auto second = this->sprite("Second", R"({"Type": "Texture", "Data": {"Name": "Ember"}, "CenterAtBottom": true})");
		const auto animated = this->sprite("Animated", R"({"Type": "AnimatedTexture", "Data": {"Name": "Flame"}, "CenterAtBottom": true})");

		for ( const auto & sprite : {first, second, animated} )
		{
			SCOPED_TRACE(sprite->name());
			ASSERT_EQ(sprite->status(), Status::Loaded);
			EXPECT_TRUE(sprite->isFlagEnabled(Abstract::IsSprite));
			EXPECT_TRUE(sprite->isFlagEnabled(Abstract::IsReadyForInstantiation));
			EXPECT_EQ(sprite->layerCount(), 1U);
			EXPECT_EQ(sprite->levelOfDetailCount(), 1U);
		}

		// This compares addresses: two sprites with different pictures must hold the very same
		// geometry object. That works because the quad is named from the shape options, while the
		// material carries the sprite's own name.
		EXPECT_EQ(first->geometry(0), second->geometry(0)) << "one quad for the same shape options";
		EXPECT_EQ(first->geometry(0)->name(), "QuadSprite010");
		EXPECT_EQ(first->geometry(0)->flags() & 0xFFU, 0x5U);
		EXPECT_EQ(first->geometry(0)->subGeometryCount(), 1U);
		EXPECT_EQ(first->material(0)->name(), "FirstSpriteMaterial");

		ASSERT_NE(animated->geometry(0), nullptr);
		EXPECT_EQ(animated->geometry(0)->name(), "QuadSprite110");
		// Just the low eight flag bits are compared. The animated quad differs from the static one
		// by bit 7 alone: 0x85 against 0x05.
		EXPECT_EQ(animated->geometry(0)->flags() & 0xFFU, 0x85U);
		EXPECT_EQ(animated->geometry(0)->subGeometryCount(), SpriteResource::AnimatedFrameCount);
		// The sprite reports a single level of detail, yet index 3 must answer the same object as
		// index 0 and not null.
		EXPECT_EQ(animated->geometry(3), animated->geometry(0)) << "every level answers the quad";

		// Layers 1 and 7 lie past the single layer, and asking for them must still answer null.
		for ( uint32_t layer : {0U, 1U, 7U} )
		{
			EXPECT_EQ(first->layerRasterizationOptions(layer), nullptr);
		}
	}

	TEST_F(SpriteRenderables, QuadCornersAndTextureCoordinates)
	{
		struct Case
		{
			const char * name;
			const char * definition;
			float bottom;
			float top;
			// The u expected on the left edge; the right edge must have 1 - leftU, so one number
			// describes both a plain and a mirrored quad.
			float leftU;
		};

		// CenterAtBottom moves the quad from y -0.5..0.5 to 0..1. The last case also gives Flip as
		// a string: it is not a boolean, so the quad must stay unflipped and the load must still
		// succeed.
		const std::vector< Case > cases{
			{"Centred", R"({"Type": "Texture", "Data": {"Name": "Leaf"}})", -0.5F, 0.5F, 0.0F},
			{"Flipped", R"({"Type": "Texture", "Data": {"Name": "Leaf"}, "Flip": true})", -0.5F, 0.5F, 1.0F},
			{"Grounded", R"({"Type": "Texture", "Data": {"Name": "Leaf"}, "CenterAtBottom": true, "Flip": "yes"})", 0.0F, 1.0F, 0.0F},
		};

		for ( const auto & entry : cases )
		{
			SCOPED_TRACE(entry.name);

			const auto sprite = this->sprite(entry.name, entry.definition);
			ASSERT_EQ(sprite->status(), Status::Loaded);

			auto geometry = this->resources().container< Geometry::IndexedVertexResource >()->getResource(sprite->geometry(0)->name(), false);
			// The lease is held to the end of the loop body, so it covers the whole time the local
			// data is read.
			const auto lease = geometry->acquireLocalData();
			ASSERT_TRUE(lease);

			const auto & shape = geometry->localData();
			ASSERT_EQ(shape.triangles().size(), 2U);

			for ( const auto & vertex : shape.vertices() )
			{
				// Corners are recognised by position, so the vertex order does not matter. For
				// Flipped, the vertex (-0.5, 0.5) is left and not on the bottom edge, so it must
				// have u = 1 and v = 0.
				const bool left = vertex.position[0] < 0.0F;
				const bool bottomEdge = std::abs(vertex.position[1] - entry.bottom) < 1e-6F;

				EXPECT_NEAR(std::abs(vertex.position[0]), 0.5F, 1e-6F);
				EXPECT_TRUE(bottomEdge || std::abs(vertex.position[1] - entry.top) < 1e-6F) << vertex.position[1];
				EXPECT_EQ(vertex.position[2], 0.0F);
				EXPECT_EQ(vertex.normal[2], 1.0F);
				EXPECT_EQ(vertex.textureCoordinates[0], left ? entry.leftU : 1.0F - entry.leftU);
				EXPECT_EQ(vertex.textureCoordinates[1], bottomEdge ? 1.0F : 0.0F) << "v is 1 on the bottom edge";
			}
		}
	}

	TEST_F(SpriteRenderables, CullingVolumesHoldTheQuadInEveryOrientation)
	{
		struct Case
		{
			const char * name;
			const char * definition;
			float radius;
		};

		// The radius is the distance from the origin to the farthest corner: (0.5, 1) gives 1.118
		// for the bottom-centred quad, and (0.5, 0.5) gives 0.7071 for the centred one.
		const std::vector< Case > cases{
			{"AtBottom", R"({"Type": "Texture", "Data": {"Name": "Leaf"}, "CenterAtBottom": true})", std::sqrt(0.5F * 0.5F + 1.0F)},
			{"Centred", R"({"Type": "Texture", "Data": {"Name": "Leaf"}})", std::sqrt(0.5F)},
		};

		for ( const auto & entry : cases )
		{
			SCOPED_TRACE(entry.name);

			const auto sprite = this->sprite(entry.name, entry.definition);
			ASSERT_EQ(sprite->status(), Status::Loaded);

			EXPECT_NEAR(sprite->boundingSphere().radius, entry.radius, 1e-4F);
			// The sphere stays on the origin even when the quad's own middle is at y = 0.5,
			// because the sprite turns around its origin.
			EXPECT_EQ(sprite->boundingSphere().centre[1], 0.0F);

			// The quad is flat, but the box must reach the full radius on z too, or a turned
			// sprite could stick out of it.
			for ( int axis = 0; axis < 3; ++axis )
			{
				EXPECT_NEAR(sprite->boundingBox().maximum[axis], entry.radius, 1e-4F);
				EXPECT_NEAR(sprite->boundingBox().minimum[axis], -entry.radius, 1e-4F);
			}
		}

		EXPECT_NEAR(std::sqrt(0.5F * 0.5F + 1.0F), 1.1180F, 1e-4F);
		EXPECT_NEAR(std::sqrt(0.5F), 0.7071F, 1e-4F);

		/* Without geometry the sprite bounds nothing. */
		const SpriteResource bare{this->resources(), "Bare"};
		EXPECT_FALSE(bare.boundingBox().isValid());
		EXPECT_EQ(bare.boundingSphere().radius, 0.0F);
	}

	TEST_F(SpriteRenderables, BillboardModesScaleAndLighting)
	{
		// A negative scale loses its sign: -3 must give a mesh scale of 3.
		const auto upright = this->sprite("Upright", R"({"Type": "Texture", "Data": {"Name": "Leaf"}, "Billboard": "Upright", "UniformScale": -3, "Lit": true})");
		ASSERT_EQ(upright->status(), Status::Loaded);
		EXPECT_TRUE(upright->isFlagEnabled(Abstract::IsUprightSprite));
		EXPECT_EQ(upright->meshScale(), 3.0F);
		EXPECT_FALSE(standardMaterial(*upright).isFlagEnabled(Material::Unlit)) << "\"Lit\": true keeps the lighting";

		// The mode is matched with its case. A wrong spelling costs a warning and falls back to
		// spherical, and the sprite still loads.
		const auto lower = this->sprite("Lower", R"({"Type": "Texture", "Data": {"Name": "Leaf"}, "Billboard": "upright"})");
		ASSERT_EQ(lower->status(), Status::Loaded);
		EXPECT_FALSE(lower->isFlagEnabled(Abstract::IsUprightSprite));
		EXPECT_EQ(m_traces.count(Severity::Warning, "SpriteResource", "Unknown billboard mode 'upright' (Spherical or Upright): spherical !"), 1U);
		EXPECT_TRUE(standardMaterial(*lower).isFlagEnabled(Material::Unlit)) << "unlit by default";
		EXPECT_TRUE(standardMaterial(*lower).isComponentPresent(ComponentType::AutoIlluminationColor));
		EXPECT_EQ(lower->meshScale(), 1.0F);
	}

	TEST_F(SpriteRenderables, OpacityBlendingAndAlphaTest)
	{
		// An opacity above 1 must act as fully opaque and leave blending off.
		const auto opaque = this->sprite("Opaque", R"({"Type": "Texture", "Data": {"Name": "Leaf"}, "Opacity": 1.5})");
		ASSERT_EQ(opaque->status(), Status::Loaded);
		EXPECT_FALSE(standardMaterial(*opaque).isFlagEnabled(Material::OpacityEnabled));
		EXPECT_TRUE(standardMaterial(*opaque).isFlagEnabled(Material::AlphaTestEnabled)) << "no blending: alpha tested at 0.5";
		EXPECT_TRUE(opaque->isOpaque(0));

		const auto faded = this->sprite("Faded", R"({"Type": "Texture", "Data": {"Name": "Leaf"}, "Opacity": 0.4})");
		ASSERT_EQ(faded->status(), Status::Loaded);
		EXPECT_TRUE(standardMaterial(*faded).isFlagEnabled(Material::OpacityEnabled));
		EXPECT_TRUE(standardMaterial(*faded).isFlagEnabled(Material::BlendingEnabled));
		EXPECT_FALSE(standardMaterial(*faded).isFlagEnabled(Material::AlphaTestEnabled));
		EXPECT_FALSE(faded->isOpaque(0)) << "a blending material is drawn after the opaque passes";

		// A blending mode is enough to drop the alpha test, with no opacity given.
		const auto added = this->sprite("Added", R"({"Type": "Texture", "Data": {"Name": "Leaf"}, "BlendingMode": "Add"})");
		ASSERT_EQ(added->status(), Status::Loaded);
		EXPECT_EQ(standardMaterial(*added).blendingMode(), BlendingMode::Add);
		EXPECT_FALSE(standardMaterial(*added).isFlagEnabled(Material::AlphaTestEnabled));
	}

	TEST_F(SpriteRenderables, BadDefinitionsFailWithTheirTexts)
	{
		struct Case
		{
			const char * name;
			const char * definition;
			const char * message;
		};

		const std::vector< Case > cases{
			{"NoData", R"({"Type": "Texture"})", "The key 'Data' JSON structure is not present or not an object !"},
			{"NoType", R"({"Data": {"Name": "Leaf"}})", "Undefined material type for sprite !"},
			{"Colour", R"({"Type": "Color", "Data": {"Name": "Leaf"}})", "Unhandled material type (Color) for sprite !"},
		};

		for ( const auto & entry : cases )
		{
			SCOPED_TRACE(entry.name);

			const auto sprite = this->sprite(entry.name, entry.definition);
			EXPECT_EQ(sprite->status(), Status::Failed) << "the sprite fails with its material";
			// The traces are not cleared between cases; the count of one holds because every case
			// expects a different text.
			EXPECT_EQ(m_traces.count(Severity::Error, "SpriteResource", entry.message), 1U);
		}

		/* The code load refuses a null material; the default sprite loads the default material on the static quad. */
		auto nullMaterial = std::make_shared< SpriteResource >(this->resources(), "NullMaterial");
		EXPECT_FALSE(nullMaterial->load(std::shared_ptr< Material::Interface >{}));
		EXPECT_EQ(m_traces.count(Severity::Error, "SpriteResource", "Unable to set material for sprite 'NullMaterial' !"), 1U);

		const auto defaultSprite = this->resources().container< SpriteResource >()->getResource(Resources::Default);
		// The default sprite may still be loading when the container returns it, so its status is
		// read after the wait.
		ASSERT_TRUE(waitFor(defaultSprite));
		EXPECT_EQ(defaultSprite->status(), Status::Loaded);
		EXPECT_EQ(defaultSprite->geometry(0)->name(), "QuadSprite000");
	}
}
