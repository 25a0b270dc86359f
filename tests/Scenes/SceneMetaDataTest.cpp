/*
 * Checks what SceneMetaData collects on the CPU when it walks two render lists: one mesh record
 * and one instance input per accepted batch, one row per sub-geometry, and a table of distinct
 * materials. A test places doubles, adds them to the first or second list and calls rebuild; the
 * object then asks the addressing for each instance's structure and hands the collected instances
 * to a recorder of builds. The fixture shares the structure table and the recorded builds with
 * that addressing, so both must exist before the SceneMetaData and outlive it. The device is null
 * and the fixture creates no per-frame buffers, so the assertions read the collected tables
 * directly.
 */
#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include <gtest/gtest.h>

#include "Base/Math/CartesianFrame.hpp"
#include "Scenes/BindlessTextureSet.hpp"
#include "Scenes/RenderBatch.hpp"
#include "Scenes/SceneMetaData.hpp"
#include "Support/GraphicsDoubles.hpp"
#include "Support/TextureDouble.hpp"
#include "RenderListTesting.hpp"

/* The scene's ray-tracing tables walked from render lists of test doubles, through an addressing of the test's own
 * (the bottom-level structures and buffer addresses it hands out), so that the lists are checked without a builder. */

using namespace Ovl;
using Graphics::Material::GPURTMaterialData;
using Scenes::RenderBatch;
using Scenes::SceneMetaData;
using Tests::FakeGeometry;
using Tests::FakeMaterial;
using Tests::FakeRenderable;
using Tests::FakeRenderableInstance;
using Vector3 = Base::Math::Vector< 3, float >;
using Frame = Base::Math::CartesianFrame< float >;

namespace
{
	// Differs from the frame index 0 passed just before it in each rebuild of these tests.
	constexpr uint32_t ReadSlot{1};

	/** @brief A renderable instance over its renderable, geometry and materials, all kept together. */
	struct Placed
	{
		// The three parts are linked by raw pointers to heap objects, so the links hold wherever
		// the Placed itself lives. A batch shares ownership of the instance alone: the Placed must
		// outlive each rebuild over a list that contains its instance, or the walk would reach a
		// destroyed renderable.
		std::unique_ptr< FakeGeometry > geometry = std::make_unique< FakeGeometry >();
		std::unique_ptr< FakeRenderable > renderable;
		std::shared_ptr< FakeRenderableInstance > instance = std::make_shared< FakeRenderableInstance >();

		explicit Placed (uint32_t renderableFlags = 0) : renderable{std::make_unique< FakeRenderable >(renderableFlags)}
		{
			renderable->levelZero = geometry.get();
			instance->placed = renderable.get();
		}
	};

	class SceneMetaDataTest : public testing::Test
	{
		protected:

			/** @brief The test's addressing: the structures of the geometries it knows, buffers by handle, and the builds it was asked for. */
			[[nodiscard]]
			SceneMetaData::Addressing
			addressing ()
			{
				// The lookup runs during rebuild, not when the addressing is made, so geometries
				// placed after the fixture's construction are found. The build requests are
				// recorded in m_builds, one entry per request.
				return Tests::SceneTesting::recordingAddressing([this] (Graphics::RenderableInstance::Abstract & /*instance*/, const Graphics::Geometry::Interface & geometry, SceneMetaData::BLASChoice & choice) {
					const auto found = m_structures.find(&geometry);

					if ( found == m_structures.end() )
					{
						// A refusal leaves no trace in the tables: no mesh record, no row, no
						// material and no instance input.
						return false;
					}

					// The pair holds the structure's address, then the first index of each
					// sub-geometry. An empty list of indices still gives the instance one row,
					// starting at index 0.
					choice.blasAddress = found->second.first;
					choice.firstIndices = found->second.second;

					return true;
				}, m_builds);
			}

			/** @brief A placed instance whose geometry has a structure at that address with those entries. */
			Placed &
			place (uint64_t blasAddress, std::vector< uint32_t > firstIndices = {}, uint32_t renderableFlags = 0)
			{
				// Held through a pointer, so the returned reference stays valid when later
				// placements make the vector grow.
				auto & placed = *m_placed.emplace_back(std::make_unique< Placed >(renderableFlags));
				// Keyed by the geometry's address, so two placements given the same blasAddress
				// remain separate entries.
				m_structures[placed.geometry.get()] = {blasAddress, std::move(firstIndices)};

				return placed;
			}

			/** @brief Adds a batch of the instance to a list, at a key after those already in. */
			static void
			add (RenderBatch::List & list, const Placed & placed, const Frame * worldCoordinates = nullptr)
			{
				// The batch keeps the address of worldCoordinates, not a copy, so the frame must
				// live until the last rebuild over the list.
				RenderBatch batch;
				batch.renderableInstance = placed.instance;
				batch.worldCoordinates = worldCoordinates;
				// The size serves as the next key: three calls on an empty list give 0, 1 and 2.
				// This holds as long as batches are not erased one by one, and it makes the
				// expected record order the order of the calls.
				list.emplace(list.size(), std::move(batch));
			}

			/** @brief A material the test keeps. */
			FakeMaterial &
			material (bool blending = false, bool grabPass = false)
			{
				// Blending also picks the mode, Normal or None, so the two settings cannot
				// disagree. The reference survives later calls because the vector stores pointers.
				return *m_materials.emplace_back(std::make_unique< FakeMaterial >(blending, blending ? Graphics::BlendingMode::Normal : Graphics::BlendingMode::None, grabPass));
			}

			void
			rebuild (Scenes::BindlessTextureSet * bindless = nullptr, const Vector3 & camera = {0.0F, 0.0F, 0.0F})
			{
				// The first list is walked before the second, and the limits tested below count
				// across both.
				m_metaData.rebuild(m_first, m_second, bindless, 0, ReadSlot, camera);
			}

			std::unordered_map< const Graphics::Geometry::Interface *, std::pair< uint64_t, std::vector< uint32_t > > > m_structures;
			Tests::SceneTesting::Builds m_builds;
			std::vector< std::unique_ptr< Placed > > m_placed;
			std::vector< std::unique_ptr< FakeMaterial > > m_materials;
			RenderBatch::List m_first;
			RenderBatch::List m_second;
			// Declared last on purpose of lifetime: its initializer calls addressing(), which uses
			// m_builds and captures this, so the members above are already constructed. It is also
			// destroyed first, before the lists, materials and placements it walked.
			SceneMetaData m_metaData{nullptr, this->addressing(), nullptr};
	};
}

TEST(SceneMetaDataOff, WithoutABuilderEveryOperationDoesNothing)
{
	Placed placed;
	RenderBatch::List list;
	RenderBatch batch;
	batch.renderableInstance = placed.instance;
	list.emplace(0, batch);

	// The cast selects the constructor that takes a builder, here a null one, instead of the one
	// that takes an addressing.
	SceneMetaData metaData{nullptr, static_cast< Vulkan::AccelerationStructureBuilder * >(nullptr), nullptr};
	EXPECT_FALSE(metaData.isEnabled());
	EXPECT_FALSE(metaData.initializePerFrameBuffers(2));
	EXPECT_EQ(metaData.meshMetaDataBuffer(0), nullptr);

	metaData.rebuild(list, list, nullptr, 0, ReadSlot, {0.0F, 0.0F, 0.0F});
	EXPECT_TRUE(metaData.meshMetaData().empty());
	EXPECT_TRUE(metaData.instanceInputs().empty());
	EXPECT_FALSE(metaData.hasPendingTLASBuild());

	// Nothing is pending, so recording must return before it uses the null command buffer.
	metaData.recordTLASBuild(VK_NULL_HANDLE, nullptr);
	EXPECT_EQ(metaData.topLevelAccelerationStructure(), nullptr);
}

TEST_F(SceneMetaDataTest, EachSubGeometryGetsARowWithItsFirstIndexAndTheMaterialOfItsLayerOrOfLayerZero)
{
	auto & red = this->material();
	auto & blue = this->material();

	/* Three entries under a renderable of two layers: the third row takes layer 0's material. */
	auto & three = this->place(0xA000, {0, 30, 96});
	// Sub-geometries 0 and 1 take layers 0 and 1; sub-geometry 2 has no layer of its own and falls
	// back to red.
	three.renderable->materials = {&red, &blue};
	/* No entry list: one row at index 0, with layer 0's material. */
	auto & plain = this->place(0xB000, {});
	plain.renderable->materials = {&blue};
	/* No material: material index 0. */
	auto & bare = this->place(0xC000, {12});
	/* Unknown to the addressing (no structure): skipped. */
	Placed unknown;
	unknown.renderable->materials = {&red};

	// The refused instance sits between accepted ones, which shows that a skip leaves no gap in
	// the record or row numbering and does not end the list.
	this->add(m_first, three);
	this->add(m_first, unknown);
	this->add(m_second, plain);
	this->add(m_second, bare);
	this->rebuild();

	struct Row
	{
		uint32_t firstIndex;
		uint32_t material;
	};

	/* red is material 0 and blue 1, in the order of their first use. */
	const std::array< Row, 5 > rows{{{0, 0}, {30, 1}, {96, 0}, {0, 1}, {12, 0}}};
	const auto & written = m_metaData.subGeometries();
	ASSERT_EQ(written.size(), rows.size());

	for ( size_t index = 0; index < rows.size(); ++index )
	{
		EXPECT_EQ(written[index].firstIndex, rows[index].firstIndex) << "row " << index;
		EXPECT_EQ(written[index].materialIndex, rows[index].material) << "row " << index;
	}

	// The instance without a material adds no record, so its index 0 points at red's.
	ASSERT_EQ(m_metaData.materials().size(), 2U);

	struct Mesh
	{
		uint32_t count;
		uint32_t firstRow;
		uint64_t blas;
	};

	// The first row is the running sum of the counts before it: 0, then 0 + 3 = 3, then 3 + 1 = 4.
	const std::array< Mesh, 3 > meshes{{{3, 0, 0xA000}, {1, 3, 0xB000}, {1, 4, 0xC000}}};
	ASSERT_EQ(m_metaData.meshMetaData().size(), meshes.size());
	ASSERT_EQ(m_metaData.instanceInputs().size(), meshes.size());

	for ( size_t index = 0; index < meshes.size(); ++index )
	{
		const auto & mesh = m_metaData.meshMetaData()[index];
		const auto & input = m_metaData.instanceInputs()[index];
		EXPECT_EQ(mesh.subGeometryCount, meshes[index].count) << "mesh " << index;
		EXPECT_EQ(mesh.firstSubGeometryRow, meshes[index].firstRow) << "mesh " << index;
		/* No vertex or index buffer. */
		EXPECT_EQ(mesh.vertexBufferAddress, 0U);
		EXPECT_EQ(mesh.vertexStride, 0U);
		EXPECT_EQ(mesh.indexBufferAddress, 0U);
		EXPECT_EQ(input.blasDeviceAddress, meshes[index].blas) << "mesh " << index;
		// The custom index is the position of the mesh record, which is what lets a shader go from
		// a hit instance to its record.
		EXPECT_EQ(input.customIndex, index);
		EXPECT_EQ(input.mask, 0xFFU);
		EXPECT_EQ(input.shaderBindingTableRecordOffset, 0U);
	}

	/* The build is asked for over exactly those instances. */
	ASSERT_EQ(m_builds.size(), 1U);
	EXPECT_EQ(m_builds[0].size(), 3U);
	EXPECT_TRUE(m_metaData.hasPendingTLASBuild());
}

TEST_F(SceneMetaDataTest, TheVertexFlagsGiveTheTextureCoordinateAndNormalOffsets)
{
	struct Case
	{
		uint32_t flags;
		uint32_t textureCoordinates;
		uint32_t normal;
	};

	// Offsets are in bytes. The position takes 12; a tangent space puts two more vectors before
	// the normal, so the normal is at 12 + 24 = 36 and the coordinates at 36 + 12 = 48. With a
	// normal alone they are at 12 and 24. Without a normal, its offset stays at 12, the same as
	// the coordinates.
	const std::array< Case, 4 > cases{{
		{Graphics::Geometry::EnableTangentSpace | Graphics::Geometry::EnableNormal, 48, 36},
		{Graphics::Geometry::EnableNormal | Graphics::Geometry::EnablePrimaryTextureCoordinates, 24, 12},
		{Graphics::Geometry::EnablePrimaryTextureCoordinates, 12, 12},
		{0, 12, 12}
	}};

	for ( const auto & testCase : cases )
	{
		// The address does not matter here; each case needs its own geometry because the flags
		// belong to it.
		this->place(1).geometry->setGeometryFlags(testCase.flags);
		this->add(m_first, *m_placed.back());
	}

	this->rebuild();
	ASSERT_EQ(m_metaData.meshMetaData().size(), cases.size());

	for ( size_t index = 0; index < cases.size(); ++index )
	{
		EXPECT_EQ(m_metaData.meshMetaData()[index].textureCoordinatesOffset, cases[index].textureCoordinates) << "case " << index;
		EXPECT_EQ(m_metaData.meshMetaData()[index].normalOffset, cases[index].normal) << "case " << index;
	}
}

TEST_F(SceneMetaDataTest, TheInstanceLimitStopsBothListsAtTheFourThousandNinetySixthInstance)
{
	// One instance is enough: records are made per batch, so repeating it is not merged.
	auto & placed = this->place(0xD000);

	for ( uint32_t index = 0; index < 4000; ++index )
	{
		this->add(m_first, placed);
	}

	// With the limit at 4096, the second list gets 4096 - 4000 = 96 records and its other 104
	// batches are dropped. The limit is therefore shared by the two lists, not counted for each.
	for ( uint32_t index = 0; index < 200; ++index )
	{
		this->add(m_second, placed);
	}

	this->rebuild();

	EXPECT_EQ(m_metaData.meshMetaData().size(), SceneMetaData::MaxMeshRecords);
	ASSERT_EQ(m_metaData.instanceInputs().size(), SceneMetaData::MaxMeshRecords);
	EXPECT_EQ(m_metaData.instanceInputs().back().customIndex, SceneMetaData::MaxMeshRecords - 1);
	EXPECT_EQ(m_metaData.subGeometries().size(), SceneMetaData::MaxMeshRecords);
	ASSERT_EQ(m_builds.size(), 1U);
	EXPECT_EQ(m_builds[0].size(), SceneMetaData::MaxMeshRecords);
}

TEST_F(SceneMetaDataTest, TheRowLimitStopsTheListBeforeAnInstanceWhoseRowsWouldNotFit)
{
	/* 16,380 rows, then an instance of five rows (stopped) and one of one row in the second list (kept). */
	auto & wide = this->place(0xE000, std::vector< uint32_t >(16380, 3));
	auto & five = this->place(0xE100, std::vector< uint32_t >(5, 0));
	auto & one = this->place(0xE200, {});

	this->add(m_first, wide);
	this->add(m_first, five);
	// This one would fit, yet it is not recorded: the row limit ends the walk of the first list
	// instead of skipping one instance. The second list is still walked, which gives 16,380 + 1 =
	// 16,381 rows.
	this->add(m_first, one);
	this->add(m_second, one);
	this->rebuild();

	ASSERT_EQ(m_metaData.instanceInputs().size(), 2U);
	EXPECT_EQ(m_metaData.instanceInputs()[1].blasDeviceAddress, 0xE200U);
	EXPECT_EQ(m_metaData.subGeometries().size(), 16381U);
}

TEST_F(SceneMetaDataTest, PastTheMaterialLimitANewMaterialTakesIndexZero)
{
	constexpr uint32_t Count{SceneMetaData::MaxMaterials + 6};
	// One sub-geometry per material, so that each layer is used by a row and asks for a record.
	auto & placed = this->place(0xF000, std::vector< uint32_t >(Count, 0));

	for ( uint32_t index = 0; index < Count; ++index )
	{
		placed.renderable->materials.push_back(&this->material());
	}

	this->add(m_first, placed);
	/* The same instance again: its materials are found, not added twice. */
	this->add(m_second, placed);
	this->rebuild();

	ASSERT_EQ(m_metaData.materials().size(), SceneMetaData::MaxMaterials);
	const auto & rows = m_metaData.subGeometries();
	// Rows are not limited by the materials: both passes write their full Count, and the six
	// materials past the limit fall back to index 0 each time.
	ASSERT_EQ(rows.size(), 2U * Count);

	for ( uint32_t index = 0; index < Count; ++index )
	{
		const uint32_t expected = index < SceneMetaData::MaxMaterials ? index : 0U;
		EXPECT_EQ(rows[index].materialIndex, expected) << "row " << index;
		EXPECT_EQ(rows[Count + index].materialIndex, expected) << "second list, row " << index;
	}
}

TEST_F(SceneMetaDataTest, ANonOpaqueMaterialForcesTheWholeInstanceNonOpaque)
{
	struct Case
	{
		const char * name;
		bool blending;
		bool grabPass;
		uint32_t options;
		uint32_t flags;
	};

	// Bit 0x1 is present in each case; a non-opaque layer adds 0x8, giving 0x9. A grab pass
	// cancels the effect of the alpha test but not that of blending, as the last two cases show.
	const std::array< Case, 6 > cases{{
		{"opaque", false, false, 0, 0x1},
		{"alpha tested", false, false, Graphics::Material::AlphaTestEnabled, 0x9},
		{"opacity", false, false, Graphics::Material::OpacityEnabled, 0x9},
		{"blended", true, false, 0, 0x9},
		{"alpha tested behind a grab pass", false, true, Graphics::Material::AlphaTestEnabled, 0x1},
		{"blended behind a grab pass", true, true, 0, 0x9}
	}};

	auto & opaque = this->material();

	for ( const auto & testCase : cases )
	{
		// Two entries, so that the second layer has a sub-geometry of its own.
		auto & placed = this->place(1, {0, 3});
		auto & second = this->material(testCase.blending, testCase.grabPass);
		second.enableOptions(testCase.options);
		/* The non-opaque material is the second layer's: one layer marks the instance. */
		placed.renderable->materials = {&opaque, &second};
		this->add(m_first, placed);
	}

	this->rebuild();
	ASSERT_EQ(m_metaData.instanceInputs().size(), cases.size());

	for ( size_t index = 0; index < cases.size(); ++index )
	{
		EXPECT_EQ(m_metaData.instanceInputs()[index].flags, cases[index].flags) << cases[index].name;
	}
}

TEST_F(SceneMetaDataTest, TransformsAreTheWorldMatrixRowsAndASpriteTurnsAboutTheVerticalAxisTowardTheCamera)
{
	/* A frame at (1, 2, 3) turned a quarter turn about y and scaled by 2. */
	Frame frame{Vector3{1.0F, 2.0F, 3.0F}, Vector3{0.0F, 1.0F, 0.0F}, Vector3{1.0F, 0.0F, 0.0F}};
	frame.setScalingFactor(2.0F);
	// Taken after the scaling is set, so the expected matrix includes the factor 2.
	const auto model = frame.getModelMatrix();

	auto & mesh = this->place(1);
	auto & sprite = this->place(2, {}, Graphics::Renderable::Abstract::IsSprite);
	this->add(m_first, mesh, &frame);
	this->add(m_first, sprite, &frame);

	struct Case
	{
		const char * name;
		Vector3 camera;
		/* The facing (xn, zn). */
		float xn;
		float zn;
	};

	// The facing is the horizontal direction from the frame to the camera, normalized. For the
	// first case, (11 - 1, 3 - 3) = (10, 0) gives (1, 0); in the second, (0, -10) gives (0, -1)
	// and the height of 50 has no effect. When the horizontal distance is almost zero there is no
	// direction to normalize, so the facing falls back to +z.
	const std::array< Case, 4 > cases{{
		{"camera along +x", {11.0F, 0.0F, 3.0F}, 1.0F, 0.0F},
		{"camera along -z", {1.0F, 50.0F, -7.0F}, 0.0F, -1.0F},
		{"straight overhead", {1.0F, 40.0F, 3.0F}, 0.0F, 1.0F},
		{"straight below, within 0.0001", {1.00005F, -40.0F, 3.0F}, 0.0F, 1.0F}
	}};

	for ( const auto & [name, camera, xn, zn] : cases )
	{
		SCOPED_TRACE(name);
		m_builds.clear();
		// The lists are unchanged between cases, and the count of two below shows that a rebuild
		// replaces the tables instead of appending to them.
		this->rebuild(nullptr, camera);
		ASSERT_EQ(m_metaData.instanceInputs().size(), 2U);

		const auto & meshRows = m_metaData.instanceInputs()[0].transform;

		for ( size_t row = 0; row < 3; ++row )
		{
			for ( size_t column = 0; column < 4; ++column )
			{
				// The model matrix is stored by columns and the instance transform by rows, three
				// rows of four. The x translation, row 0 and column 3, is element 3 here and
				// element 12 in the model.
				EXPECT_FLOAT_EQ(meshRows[row * 4 + column], model[column * 4 + row]) << "row " << row << " column " << column;
			}
		}

		// A rotation about y with sine xn and cosine zn, times the scale 2, with the translation
		// (1, 2, 3) in the fourth column. The third column is (xn, 0, zn) times 2, so the sprite's
		// local +z points at the camera. The frame's own quarter turn is not kept, only its
		// position and scale.
		const std::array< float, 12 > expected{zn * 2.0F, 0.0F, xn * 2.0F, 1.0F, 0.0F, 2.0F, 0.0F, 2.0F, -xn * 2.0F, 0.0F, zn * 2.0F, 3.0F};
		const auto & spriteRows = m_metaData.instanceInputs()[1].transform;

		for ( size_t index = 0; index < expected.size(); ++index )
		{
			EXPECT_NEAR(spriteRows[index], expected[index], 1e-5F) << "element " << index;
		}
	}
}

TEST_F(SceneMetaDataTest, TexturesAreRegisteredOnceWithTheirSlotBitsAndChannelsAndReleasedWhenNoMaterialUsesThem)
{
	const auto texture = [] () { return std::make_shared< Tests::TextureDouble >(nullptr, nullptr, nullptr); };
	const auto albedo = texture();
	const auto normal = texture();
	const auto roughness = texture();
	const auto metalness = texture();
	const auto emission = texture();
	const auto opacity = texture();
	const auto extra = texture();

	auto & textured = this->material();
	// Each entry is the slot, the channel and the texture.
	textured.rtTextures = {
		{0, 0, albedo}, {1, 0, normal}, {2, 1, roughness}, {3, 2, metalness}, {4, 0, emission}, {5, 3, opacity},
		/* A slot past opacity and an empty one are ignored. */
		{6, 0, extra}, {2, 0, nullptr}
	};
	/* A second material sharing the albedo: the same index, registered once; its channel byte is masked to 2 bits. */
	auto & sharing = this->material();
	sharing.rtTextures = {{0, 0, albedo}, {2, 6, roughness}};

	auto & placed = this->place(1, {0, 3});
	placed.renderable->materials = {&textured, &sharing};
	this->add(m_first, placed);

	Scenes::BindlessTextureSet bindless;
	this->rebuild(&bindless);

	ASSERT_EQ(m_metaData.materials().size(), 2U);
	const auto & first = m_metaData.materials()[0];
	// Registering a texture that is already in the set returns its existing index, so this works
	// as a lookup; the count of six below confirms that it adds nothing.
	const auto indexOf = [&bindless] (const std::shared_ptr< Tests::TextureDouble > & value) { return static_cast< int32_t >(bindless.registerTexture2D(value)); };

	EXPECT_EQ(first.albedoTextureIndex, indexOf(albedo));
	EXPECT_EQ(first.normalTextureIndex, indexOf(normal));
	EXPECT_EQ(first.roughnessTextureIndex, indexOf(roughness));
	EXPECT_EQ(first.metalnessTextureIndex, indexOf(metalness));
	EXPECT_EQ(first.emissionTextureIndex, indexOf(emission));
	EXPECT_EQ(first.opacityTextureIndex, indexOf(opacity));
	EXPECT_NE(first.albedoTextureIndex, first.normalTextureIndex);

	/* Opacity at bit 7 (not 5, the clear coat's); channels 1, 2 and 3 at 16, 18 and 20. */
	const uint32_t bits = 0x1FU | (1U << 7);
	// The total is 0x9F for the six textures plus 0x390000 for the channels, 0x39009F.
	EXPECT_EQ(first.flags, bits | (1U << 16) | (2U << 18) | (3U << 20));

	const auto & second = m_metaData.materials()[1];
	EXPECT_EQ(second.albedoTextureIndex, first.albedoTextureIndex);
	// Channel 6 masked to two bits is 2. Without the mask, its upper bit would spill into the
	// metalness channel at bit 18.
	EXPECT_EQ(second.flags, GPURTMaterialData::HasAlbedoTexture | GPURTMaterialData::HasRoughnessTexture | (2U << 16));
	EXPECT_EQ(second.normalTextureIndex, -1);

	/* Six textures taken (the slot-6 one is not). */
	EXPECT_EQ(bindless.snapshot().textures2D.size(), 6U);

	/* The next frame the textured material is gone: its textures are freed, the shared ones kept at their index. */
	const auto albedoIndex = first.albedoTextureIndex;
	// The index is copied beforehand because first refers to a record that the rebuild replaces.
	placed.renderable->materials = {&sharing};
	// With no entries the instance has a single row, on layer 0, which is now the sharing
	// material. Albedo and roughness are thus the two textures that remain.
	m_structures[placed.geometry.get()].second = {};
	this->rebuild(&bindless);
	ASSERT_EQ(m_metaData.materials().size(), 1U);
	EXPECT_EQ(m_metaData.materials()[0].albedoTextureIndex, albedoIndex);
	EXPECT_EQ(bindless.snapshot().textures2D.size(), 2U);
}

TEST_F(SceneMetaDataTest, ARefusedRegistrationLeavesTheIndexAtMinusOneWithItsBitClear)
{
	Scenes::BindlessTextureSet bindless;
	Scenes::BindlessTextureSet::Capacities capacities;
	/* Room for one 2D texture. */
	capacities.texture2D = capacities.first2D + 1;
	// Must come before the rebuild, which is when the textures are registered.
	bindless.setCapacities(capacities);

	auto & material = this->material();
	// The albedo comes first and takes the only place, so the opacity texture is the one refused.
	material.rtTextures = {{0, 0, std::make_shared< Tests::TextureDouble >(nullptr, nullptr, nullptr)}, {5, 2, std::make_shared< Tests::TextureDouble >(nullptr, nullptr, nullptr)}};
	auto & placed = this->place(1);
	placed.renderable->materials = {&material};
	this->add(m_first, placed);

	this->rebuild(&bindless);
	ASSERT_EQ(m_metaData.materials().size(), 1U);
	const auto & record = m_metaData.materials()[0];
	EXPECT_GE(record.albedoTextureIndex, 0);
	EXPECT_EQ(record.opacityTextureIndex, -1);
	// The comparison is exact: the refused opacity texture leaves neither its presence bit nor its
	// channel 2 in the flags.
	EXPECT_EQ(record.flags, GPURTMaterialData::HasAlbedoTexture);
}

TEST_F(SceneMetaDataTest, ListsWithoutInstancesPrepareNoBuildAndDropThePendingOne)
{
	auto & placed = this->place(1);
	this->add(m_first, placed);
	this->rebuild();
	ASSERT_TRUE(m_metaData.hasPendingTLASBuild());

	m_first.clear();
	this->rebuild();
	EXPECT_FALSE(m_metaData.hasPendingTLASBuild());
	// The recorder still holds the first request alone, so an empty walk does not ask for a build
	// over zero instances.
	EXPECT_EQ(m_builds.size(), 1U);
	EXPECT_TRUE(m_metaData.meshMetaData().empty());
	EXPECT_EQ(m_metaData.topLevelAccelerationStructure(), nullptr);

	/* A list of instances the addressing refuses is empty too. */
	Placed unknown;
	// The list now has a batch but yields no instance input; the decision to build depends on the
	// collected instances, not on the size of the lists.
	this->add(m_first, unknown);
	this->rebuild();
	EXPECT_FALSE(m_metaData.hasPendingTLASBuild());
	EXPECT_EQ(m_builds.size(), 1U);
}
