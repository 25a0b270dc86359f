/*
 * Drives a terrain on an offscreen renderer and compares the images it streams, texel by texel,
 * with values worked out on the CPU. A test creates a terrain, streams for a camera, waits for the
 * queue, then reads back the images and that frame's uniform slot. The expected heights come from
 * the terrain's own levelHeight() and recorded clip centres, so a readback is compared with what
 * the terrain says it has submitted. The frame counter advances at each update, failed or not,
 * which is why the slot just written is that of the counter minus one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Graphics/Geometry/CDLODTerrainResource.hpp"
#include "Graphics/Renderer.hpp"
#include "Support/ImageReadback.hpp"
#include "Support/OffscreenDrawing.hpp"
#include "Support/TraceCapture.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/Queue.hpp"
#include "Vulkan/UniformBufferObject.hpp"

/* The terrain's clipmaps on the device: after each kind of window move every texel read back must hold the quantised
 * height of the lattice point it stands for, and every normal the finite differences of those heights, computed here. */

namespace Ovl::Graphics::Geometry
{
	namespace
	{
		using Grid = Interface::Grid;
		using Vector3 = Base::Math::Vector< 3, float >;

		/* Half floats keep about 11 bits: a unit normal's components are good to 5e-4. */
		constexpr float NormalTolerance{1e-3F};

		/* Hills and a slope, heights between about -40 and 60 m. */
		float
		hills (float x, float z)
		{
			return 25.0F * std::sin(x * 0.013F) * std::cos(z * 0.017F) + 0.03F * x + 8.0F * std::sin((x - z) * 0.09F);
		}

		std::shared_ptr< const Grid >
		hillsGrid (uint32_t cells, float cellSize)
		{
			auto grid = std::make_shared< Grid >();
			EXPECT_TRUE(grid->initializeByCellSize(cells, cellSize));

			for ( uint32_t row = 0; row < grid->pointCount(); ++row )
			{
				for ( uint32_t column = 0; column < grid->pointCount(); ++column )
				{
					const auto position = grid->position(column, row);
					grid->heights()[column + row * grid->pointCount()] = hills(position[0], position[2]);
				}
			}

			// The heights were written straight into the grid's array, so the box has to be
			// recomputed before the terrain takes its minimum height and range from it.
			grid->updateBoundingBox();

			return grid;
		}

		/* The texel slot of a lattice coordinate on a ring of n texels. */
		int64_t
		slot (int64_t lattice, int64_t texels) noexcept
		{
			// C++ keeps the dividend's sign in %, so -3 % 256 is -3; adding 256 and taking the
			// remainder again gives 253, while 5 goes through 261 and comes back as 5.
			return ((lattice % texels) + texels) % texels;
		}

		class CDLODTerrainSurfaceTest : public Tests::Offscreen::RendererTest
		{
			protected:

				CDLODTerrainSurfaceTest () noexcept : RendererTest{16, 16} { }

				/* A loaded terrain created on the device. */
				std::shared_ptr< CDLODTerrainResource >
				makeTerrain (const char * name, uint32_t cells, const CDLODTerrainParameters & parameters)
				{
					auto terrain = std::make_shared< CDLODTerrainResource >(m_harness.resources(), name);
					// EXPECT and not ASSERT, since a fatal assertion needs a function returning
					// void; a failed load is recorded and the caller goes on.
					EXPECT_TRUE(terrain->load(hillsGrid(cells, 1.0F), parameters));

					/* A completed load sends the geometry to the device itself. */
					if ( !terrain->isCreated() )
					{
						EXPECT_TRUE(terrain->createOnHardware(this->renderer().transferManager()));
					}

					EXPECT_TRUE(terrain->isCreated());

					return terrain;
				}

				/* Streams the clipmaps for a camera and waits until the device is done with them. */
				bool
				update (CDLODTerrainResource & terrain, const Vector3 & camera)
				{
					// The counter advances whatever the result. The result goes back to the caller
					// unchecked because some tests make the submission fail.
					const bool result = terrain.updateSurfaceVideoMemory(camera, m_frame++);
					// The readbacks and the next update must find the copies and normal bakes
					// finished; draining the queue gives that without following a fence for each
					// frame.
					EXPECT_TRUE(this->renderer().graphicsQueue()->waitIdle());

					return result;
				}

				/* Every texel of every layer against the lattice point its window puts there; normals over the window's inside. */
				void
				expectClipmapsHoldTheLattice (const CDLODTerrainResource & terrain, const std::string & when)
				{
					const auto texels = static_cast< int64_t >(terrain.parameters().clipLevelTexels);
					auto & queue = *this->renderer().graphicsQueue();

					for ( uint32_t level = 0; level < terrain.clipLevelCount(); ++level )
					{
						const auto [centreX, centreZ] = terrain.clipCentres()[level];
						// The two images rest in different layouts, and each readback names the
						// one its image is in; with a wrong layout Vulkan does not promise that
						// the texels are kept.
						const auto heightBytes = Tests::readImageLevel(m_pool, queue, *terrain.heightClipmap(), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, 0, level);
						const auto normalBytes = Tests::readImageLevel(m_pool, queue, *terrain.normalClipmap(), VK_IMAGE_LAYOUT_GENERAL, 0, level);
						// Two bytes a height and four a normal: 131072 and 262144 bytes for 256
						// texels a side. The copies below take their length from the readback, so
						// a longer one would run past the vectors.
						ASSERT_EQ(heightBytes.size(), static_cast< size_t >(texels * texels * 2)) << when;
						ASSERT_EQ(normalBytes.size(), static_cast< size_t >(texels * texels * 4)) << when;

						std::vector< uint16_t > heights(static_cast< size_t >(texels * texels));
						std::vector< uint16_t > normals(static_cast< size_t >(texels * texels * 2));
						std::memcpy(heights.data(), heightBytes.data(), heightBytes.size());
						std::memcpy(normals.data(), normalBytes.data(), normalBytes.size());

						const auto texelAt = [&] (int64_t x, int64_t z) { return static_cast< size_t >(slot(x, texels) + slot(z, texels) * texels); };
						// Metres per quantised step, over the distance between the two neighbours,
						// which is two texels of the level. With a 65.535 m range, 1 m cells and
						// level 1, a step is 1 mm and the neighbours are 4 m apart, so the factor
						// is 0.00025.
						const double scale = static_cast< double >(terrain.heightRange()) / 65535.0 / (2.0 * std::ldexp(static_cast< double >(terrain.cellSize()), static_cast< int >(level)));
						size_t wrongHeights = 0;
						size_t wrongNormals = 0;

						for ( int64_t z = centreZ - texels / 2; z < centreZ + texels / 2; ++z )
						{
							for ( int64_t x = centreX - texels / 2; x < centreX + texels / 2; ++x )
							{
								// Heights compare exactly, as both sides are 16-bit steps. Points
								// beyond the terrain's edge count too: levelHeight() answers them
								// with the edge sample.
								wrongHeights += heights[texelAt(x, z)] != terrain.levelHeight(level, x, z) ? 1 : 0;

								/* A normal whose four neighbours lie in the window. */
								if ( x == centreX - texels / 2 || x == centreX + texels / 2 - 1 || z == centreZ - texels / 2 || z == centreZ + texels / 2 - 1 )
								{
									// On the border one neighbour is outside, and its slot holds
									// the opposite side: with centre 0 and 256 texels, lattice 128
									// shares slot 128 with lattice -128.
									continue;
								}

								const auto at = [&] (int64_t dx, int64_t dz) { return static_cast< double >(terrain.levelHeight(level, x + dx, z + dz)); };
								const double slopeX = (at(1, 0) - at(-1, 0)) * scale;
								const double slopeZ = (at(0, 1) - at(0, -1)) * scale;
								const double length = std::sqrt(slopeX * slopeX + 1.0 + slopeZ * slopeZ);
								const auto index = texelAt(x, z) * 2;

								// The image holds x and z of the normal, each minus the slope over
								// the length, so the stored value and the quotient cancel. A slope
								// of 1 along x alone gives -0.7071 + 0.7071.
								if ( std::abs(Tests::halfToFloat(normals[index]) + slopeX / length) > NormalTolerance || std::abs(Tests::halfToFloat(normals[index + 1]) + slopeZ / length) > NormalTolerance )
								{
									++wrongNormals;
								}
							}
						}

						EXPECT_EQ(wrongHeights, 0U) << when << ", level " << level;
						EXPECT_EQ(wrongNormals, 0U) << when << ", level " << level;
					}
				}

				/* The window centres the uniform block of a slot gives, in metres, read from the host-visible buffer. */
				std::vector< float >
				uniformCentres (const CDLODTerrainResource & terrain, uint32_t slotIndex)
				{
					const auto * buffer = terrain.surfaceUniformBuffer();
					const auto * start = static_cast< const std::byte * >(buffer->mapMemory(0, buffer->bytes()));
					std::vector< float > centres;

					if ( start == nullptr )
					{
						ADD_FAILURE() << "the surface block cannot be mapped";

						return centres;
					}

					// The stride is in bytes, so the offset is applied before the cast to floats.
					// Each level then has four floats from index 12 on (centre x, centre z, half
					// extent, texel size); eight such entries end at index 43, which matches the
					// planner's limit of eight clip levels.
					const auto * mapped = reinterpret_cast< const float * >(start + slotIndex * terrain.uniformStride());
					// Half the level less one update step and two texels: 128 - 32 - 2 = 94
					// texels, or 188 m on level 1 with 1 m cells. The unsigned subtraction cannot
					// wrap, as an update step is at most an eighth of the level.
					const float halfExtent = static_cast< float >(terrain.parameters().clipLevelTexels / 2 - terrain.parameters().clipUpdateTexels - 2);

					for ( uint32_t level = 0; level < terrain.clipLevelCount(); ++level )
					{
						centres.insert(centres.end(), {mapped[12 + level * 4], mapped[13 + level * 4]});
						const float texel = std::ldexp(terrain.cellSize(), static_cast< int >(level));
						EXPECT_EQ(mapped[14 + level * 4], halfExtent * texel) << "trusted half extent of level " << level;
						EXPECT_EQ(mapped[15 + level * 4], texel) << "texel size of level " << level;
					}

					EXPECT_EQ(mapped[1], static_cast< float >(terrain.parameters().clipLevelTexels));
					EXPECT_EQ(mapped[4], terrain.heightRange());
					EXPECT_EQ(mapped[44 + 2], terrain.lodRanges()[0]) << "levelsOfDetail[0] holds the first range";
					buffer->unmapMemory(0, buffer->bytes());

					return centres;
				}

				/* The centres in metres for the terrain's submitted lattice centres. */
				static std::vector< float >
				expectedCentres (const CDLODTerrainResource & terrain)
				{
					std::vector< float > centres;

					for ( uint32_t level = 0; level < terrain.clipLevelCount(); ++level )
					{
						// A lattice centre counts texels of its own level, so it is scaled by that
						// level's texel: centre 64 is 64 m on level 0 and 128 m on level 1.
						const float texel = std::ldexp(terrain.cellSize(), static_cast< int >(level));
						centres.insert(centres.end(), {static_cast< float >(terrain.clipCentres()[level].first) * texel, static_cast< float >(terrain.clipCentres()[level].second) * texel});
					}

					return centres;
				}

				/* A moving terrain: 1024 cells of 1 m over clip levels of 256 texels that move by 32. */
				static CDLODTerrainParameters
				smallClipLevels () noexcept
				{
					CDLODTerrainParameters parameters;
					parameters.patchQuads = 16;
					parameters.clipLevelTexels = 256;
					parameters.clipUpdateTexels = 32;
					parameters.detailDistance = 60.0F;

					return parameters;
				}

				uint32_t m_frame{0};
		};
	}

	TEST_F(CDLODTerrainSurfaceTest, EveryTexelHoldsItsLatticePointAfterEachKindOfMove)
	{
		const auto terrain = this->makeTerrain("Moving", 1024, smallClipLevels());
		ASSERT_GE(terrain->clipLevelCount(), 2U);
		EXPECT_EQ(terrain->surfaceDescriptorSet(), nullptr) << "nothing may sample the clipmaps before the first upload";

		const uint64_t wholeBytes = static_cast< uint64_t >(terrain->clipLevelCount()) * 256U * 256U * 2U;

		/* Each step: a camera, and whether only strips may be sent. */
		const struct
		{
			const char * what;
			Vector3 camera;
			// True caps the upload at half of a full one; false asks for one whole level at least.
			bool strips;
		} steps[]{
			{"the first upload", {0.0F, 0.0F, 0.0F}, false},
			{"a one-step move along x", {40.0F, 10.0F, 0.0F}, true},
			{"a diagonal step whose z strip wraps across the ring", {75.0F, 10.0F, -70.0F}, true},
			{"a jump of more than a window", {-350.0F, 0.0F, 380.0F}, false},
		};

		for ( const auto & step : steps )
		{
			ASSERT_TRUE(this->update(*terrain, step.camera)) << step.what;

			for ( uint32_t level = 0; level < terrain->clipLevelCount(); ++level )
			{
				EXPECT_EQ(terrain->clipCentres()[level], terrain->levelCenterFor(level, step.camera)) << step.what << ", level " << level;
			}

			EXPECT_NE(terrain->surfaceDescriptorSet(), nullptr) << step.what;
			EXPECT_GT(terrain->lastClipmapUpload().bytes, 0U) << step.what;

			if ( step.strips )
			{
				// A one-step strip of 32 by 256 heights is 16384 bytes, an eighth of a level; the
				// limit leaves room for both axes and several levels moving together.
				EXPECT_LT(terrain->lastClipmapUpload().bytes, wholeBytes / 2) << step.what;
			}
			else
			{
				// One level's worth and not all of them: a coarse level hardly larger than its
				// window barely moves, so even a far jump may send it a thin strip or nothing.
				EXPECT_GE(terrain->lastClipmapUpload().bytes, 256U * 256U * 2U) << step.what;
			}

			EXPECT_EQ(this->uniformCentres(*terrain, (m_frame - 1) % static_cast< uint32_t >(this->renderer().framesInFlight())), expectedCentres(*terrain)) << step.what;
			// The images keep what earlier steps wrote, so a strip left out of this step shows
			// here as stale heights.
			this->expectClipmapsHoldTheLattice(*terrain, step.what);
		}
	}

	TEST_F(CDLODTerrainSurfaceTest, OneLevelOf2048TexelsStagesEightMebibytesInFourCopiesAndAStillCameraNothing)
	{
		CDLODTerrainParameters parameters;
		parameters.patchQuads = 16;
		const auto terrain = this->makeTerrain("Whole", 1024, parameters);
		ASSERT_EQ(terrain->clipLevelCount(), 1U);

		Tests::TraceCapture capture;
		size_t submissions = 0;
		terrain->setClipmapSubmitter([&] (const Vulkan::CommandBuffer & commandBuffer) {
			++submissions;

			return this->renderer().graphicsQueue()->submit(commandBuffer.handle());
		});

		ASSERT_TRUE(this->update(*terrain, {3.0F, 0.0F, -2.0F}));
		// 2048 x 2048 heights of two bytes are 8 MiB. The window [-1024, 1024) crosses the ring's
		// seam once on each axis, which cuts it into four copies, and each has its bake.
		EXPECT_EQ(terrain->lastClipmapUpload(), (ClipmapUploadReport{8U << 20, 4, 4}));
		EXPECT_EQ(submissions, 1U);
		EXPECT_TRUE(capture.anyContains("Terrain 'Whole': clipmap uploaded (8 MiB, 4 copies, 4 bakes) in "));
		this->expectClipmapsHoldTheLattice(*terrain, "the whole level");

		/* The level covers the terrain: it never moves, and nothing is sent again. */
		for ( const auto & camera : {Vector3{3.5F, 20.0F, -2.0F}, Vector3{300.0F, 0.0F, 300.0F}} )
		{
			ASSERT_TRUE(this->update(*terrain, camera));
			// The report must be empty, not that of the first upload, for a frame that sends
			// nothing.
			EXPECT_EQ(terrain->lastClipmapUpload(), ClipmapUploadReport{});
		}

		EXPECT_EQ(submissions, 1U);
	}

	TEST_F(CDLODTerrainSurfaceTest, AFailedSubmissionKeepsTheCentresSoThatTheStripsAreSentAgain)
	{
		const auto terrain = this->makeTerrain("Refused", 1024, smallClipLevels());
		ASSERT_TRUE(this->update(*terrain, {0.0F, 0.0F, 0.0F}));
		const auto before = terrain->clipCentres();

		Tests::TraceCapture capture;
		// The recorded commands do not reach the queue, so the images stay as the first upload
		// left them.
		terrain->setClipmapSubmitter([] (const Vulkan::CommandBuffer &) { return false; });
		// On level 0, 70 m and 45 m snap to 64 and 32, so strips are due on both axes.
		const Vector3 moved{70.0F, 0.0F, 45.0F};
		EXPECT_FALSE(this->update(*terrain, moved));
		EXPECT_EQ(capture.count(Base::Severity::Error, CDLODTerrainResource::TracerTag, "Unable to submit the clipmap update !"), 1U);
		EXPECT_EQ(terrain->clipCentres(), before);
		// The slot is checked after a failed update too: centres ahead of the texels would make a
		// lookup take old heights for the new window's points.
		EXPECT_EQ(this->uniformCentres(*terrain, (m_frame - 1) % static_cast< uint32_t >(this->renderer().framesInFlight())), expectedCentres(*terrain)) << "the block must say where the texels are";

		/* Submitted again: the same strips go, and no texel is left from the old window. */
		terrain->setClipmapSubmitter({});
		// An empty submitter goes back to the ordinary submission. The recorded centres are still
		// those of the first upload, so the strips are planned from there.
		ASSERT_TRUE(this->update(*terrain, moved));
		EXPECT_NE(terrain->clipCentres(), before);
		EXPECT_GT(terrain->lastClipmapUpload().bytes, 0U);
		this->expectClipmapsHoldTheLattice(*terrain, "after the retried strips");
	}

	TEST_F(CDLODTerrainSurfaceTest, AFailedFirstUploadLeavesTheSurfaceUnsampledUntilARetrySucceeds)
	{
		const auto terrain = this->makeTerrain("Late", 1024, smallClipLevels());

		terrain->setClipmapSubmitter([] (const Vulkan::CommandBuffer &) { return false; });
		EXPECT_FALSE(this->update(*terrain, {10.0F, 0.0F, 10.0F}));
		EXPECT_FALSE(terrain->isClipmapReady());
		EXPECT_EQ(terrain->surfaceDescriptorSet(), nullptr);

		terrain->setClipmapSubmitter({});
		// The camera has not moved; the upload goes out because no first upload has been committed
		// yet.
		ASSERT_TRUE(this->update(*terrain, {10.0F, 0.0F, 10.0F}));
		EXPECT_TRUE(terrain->isClipmapReady());
		EXPECT_NE(terrain->surfaceDescriptorSet(), nullptr);
		this->expectClipmapsHoldTheLattice(*terrain, "the retried first upload");
	}

	TEST_F(CDLODTerrainSurfaceTest, CreationNeedsAGridHappensOnceAndADestroyedTerrainStartsOverWhole)
	{
		Tests::TraceCapture capture;
		auto empty = std::make_shared< CDLODTerrainResource >(m_harness.resources(), "Empty");
		EXPECT_FALSE(empty->createOnHardware(this->renderer().transferManager()));
		EXPECT_EQ(capture.count(Base::Severity::Error, CDLODTerrainResource::TracerTag, "The terrain has no height grid, load() it first !"), 1U);
		EXPECT_FALSE(empty->isCreated());
		EXPECT_FALSE(empty->updateSurfaceVideoMemory({0.0F, 0.0F, 0.0F}, 0));

		const auto terrain = this->makeTerrain("Twice", 1024, smallClipLevels());
		// 16 x 16 quads of two triangles take 1536 indices over 17 x 17 shared points.
		EXPECT_EQ(terrain->patchIndexCount(), 16U * 16U * 6U);
		EXPECT_EQ(terrain->vertexBufferObject()->vertexCount(), 17U * 17U);
		const auto * heights = terrain->heightClipmap().get();
		EXPECT_TRUE(terrain->createOnHardware(this->renderer().transferManager()));
		EXPECT_EQ(capture.count(Base::Severity::Warning, CDLODTerrainResource::TracerTag, "The terrain is already in video memory !"), 1U);
		EXPECT_EQ(terrain->heightClipmap().get(), heights) << "the second call creates nothing";
		ASSERT_EQ(terrain->heightClipmap()->arrayLayers(), terrain->clipLevelCount());

		ASSERT_TRUE(this->update(*terrain, {0.0F, 0.0F, 0.0F}));
		terrain->destroyFromHardware(false);
		EXPECT_FALSE(terrain->isCreated());
		EXPECT_EQ(terrain->surfaceDescriptorSet(), nullptr);
		EXPECT_EQ(terrain->heightClipmap(), nullptr);

		/* The tables survive: created again, the next upload sends every window whole. */
		ASSERT_TRUE(terrain->createOnHardware(this->renderer().transferManager()));
		// Same camera as before the release: if the old centres still counted as uploaded, this
		// call would send nothing and the new images would stay unfilled.
		ASSERT_TRUE(this->update(*terrain, {0.0F, 0.0F, 0.0F}));
		EXPECT_EQ(terrain->lastClipmapUpload().bytes, static_cast< uint64_t >(terrain->clipLevelCount()) * 256U * 256U * 2U);
		this->expectClipmapsHoldTheLattice(*terrain, "after a new creation");
	}
}
