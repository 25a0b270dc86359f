/*
 * Poses vertices with a compute pass and compares the result with a reference computed in double
 * on the CPU. In the GPU tests, bone matrices go into a storage buffer bound by a descriptor set,
 * source vertices go into another buffer, and a third, the mirror, is prefilled with a marker
 * value so that missing or stray writes show up. The fixture's skin() chains these steps: describe
 * the constants, record and submit the dispatch, wait, then read the mirror back. Buffers and sets
 * stay owned by the fixture until TearDown, which releases them in a fixed order. The group count
 * and constant checks are static and run without a device.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Graphics/Geometry/Interface.hpp"
#include "Graphics/Renderer.hpp"
#include "Graphics/SkinnedGeometryProcessor.hpp"
#include "Support/OffscreenDrawing.hpp"
#include "Support/TraceCapture.hpp"
#include "Tessaline/Generator/SurfaceDeclarations.hpp"
#include "Vulkan/Buffer.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/DescriptorPool.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/LayoutManager.hpp"
#include "Vulkan/PhysicalDevice.hpp"
#include "Vulkan/Queue.hpp"

/* The skinning mirror pass on lavapipe: the posed vertices read back against CPU skinning written here, the work it
 * dispatches, the bone indices it refuses to follow out of the bound matrices, and the constants it refuses to run. */

namespace Ovl::Graphics
{
	namespace
	{
		using Processor = SkinnedGeometryProcessor;

		/* A column-major 4 × 4 matrix, as the shader reads it. */
		using Matrix = std::array< float, 16 >;

		// Far from anything these small vertices and matrices can produce, and a whole number a
		// float holds exactly, so untouched floats can be compared with a tolerance of 0.
		constexpr float Sentinel{-12345.0F};
		constexpr uint32_t BoneFloats{16};
		/* Two matrices a bone (current, previous): 128 bytes. */
		constexpr VkDeviceSize BonePairBytes{2 * BoneFloats * sizeof(float)};

		// Transposes as it builds: rows[1], row 0 and column 1, lands at index 4, the first cell
		// of the second column. The translation fills cells 12 to 14.
		Matrix
		affine (const std::array< float, 9 > & rows, float tx, float ty, float tz)
		{
			/* rows: the upper 3 × 3 part row by row. */
			return {rows[0], rows[3], rows[6], 0.0F, rows[1], rows[4], rows[7], 0.0F, rows[2], rows[5], rows[8], 0.0F, tx, ty, tz, 1.0F};
		}

		Matrix
		translation (float x, float y, float z)
		{
			return affine({1, 0, 0, 0, 1, 0, 0, 0, 1}, x, y, z);
		}

		/* Four posed bones: turned, scaled and moved; their previous matrices are far off and must not matter. */
		std::vector< Matrix >
		bonePairs ()
		{
			// The angles are in radians, 30° and 45°. The sine of 45° equals its cosine, so c45
			// serves for both in the last bone.
			const float c30 = std::cos(0.5235988F);
			const float s30 = std::sin(0.5235988F);
			const float c45 = std::cos(0.7853982F);

			// Even entries are current matrices and odd ones previous, so bone b sits at 2b. Bone
			// 2 maps (x, y, z) to (2x, -2z, 2y), a quarter turn about X with a scale of 2, which
			// stretches frame vectors and so exercises their normalisation.
			return {
				affine({c30, -s30, 0, s30, c30, 0, 0, 0, 1}, 0.5F, -1.0F, 2.0F), translation(100.0F, 100.0F, 100.0F),
				translation(1.0F, 0.0F, 0.0F), translation(-100.0F, 50.0F, 0.0F),
				affine({2, 0, 0, 0, 0, -2, 0, 2, 0}, 0.0F, 0.0F, 0.0F), translation(0.0F, -100.0F, 0.0F),
				affine({c45, 0, c45, 0, 1, 0, -c45, 0, c45}, 0.0F, 3.0F, 0.0F), translation(0.0F, 0.0F, 100.0F)
			};
		}

		/* The vertex layout the engine gives skinned geometries: position, frame vectors, texture coordinates, then influences and weights. */
		struct Layout
		{
			// Handed to describe(), which takes the frame mode from it. It must agree with
			// frameFloats: 0 floats without a frame, 3 for a normal, 9 for tangent space.
			uint32_t geometryFlags;
			uint32_t frameFloats;

			[[nodiscard]] uint32_t floatsPerVertex () const noexcept { return 3 + frameFloats + 2 + 8; }
			// The eight last floats are four bone indices, then four weights. With 9 frame floats
			// a vertex has 22 floats, so the indices start at 14 and the weights at 18.
			[[nodiscard]] uint32_t influenceOffset () const noexcept { return this->floatsPerVertex() - 8; }
		};

		/* Deterministic values in [-1, 1]. */
		class Sequence final
		{
			public:

				float
				next () noexcept
				{
					// Unsigned arithmetic wraps modulo 2^32, so the overflow here is well defined
					// and the sequence is the same on every platform.
					m_state = m_state * 1664525U + 1013904223U;

					// Keeps the upper 24 bits, which a float represents exactly. Dividing by 2^23
					// gives [0, 2), so after the subtraction -1 can occur while 1 is never
					// reached.
					return static_cast< float >(m_state >> 8) / static_cast< float >(1U << 23) - 1.0F;
				}

			private:

				uint32_t m_state{12345U};
		};

		// boneCount must not be 0, as it divides the influence index below.
		std::vector< float >
		makeVertices (const Layout & layout, uint32_t count, uint32_t boneCount)
		{
			// A new generator for each call, so the same layout and counts give the same vertices
			// whatever ran before.
			Sequence random;
			std::vector< float > vertices;

			for ( uint32_t vertex = 0; vertex < count; ++vertex )
			{
				for ( uint32_t index = 0; index < 3 + layout.frameFloats + 2; ++index )
				{
					// Frame vectors get arbitrary lengths as well, so a pass that forgot to
					// normalise them would differ from the reference.
					vertices.push_back(2.0F * random.next());
				}

				for ( uint32_t influence = 0; influence < 4; ++influence )
				{
					// With four bones, vertex 5 gets bones 1, 2, 3 and 0. Consecutive vertices
					// start on different bones, which catches influences paired with the wrong
					// weights.
					vertices.push_back(static_cast< float >((vertex + influence) % boneCount));
				}

				/* Weights that do not add up to 1: the pass does not renormalise. */
				for ( uint32_t influence = 0; influence < 4; ++influence )
				{
					// Each weight falls between about 0.1 and 0.9, so no influence vanishes and a
					// wrong bone always has some effect.
					vertices.push_back(0.5F + 0.4F * random.next());
				}
			}

			return vertices;
		}

		// w is 1 for a position, which takes the translation in cells 12 to 14, and 0 for a
		// direction, which ignores it. The fourth row is not evaluated.
		std::array< double, 3 >
		transform (const std::array< double, 16 > & m, const float * v, double w)
		{
			return {m[0] * v[0] + m[4] * v[1] + m[8] * v[2] + m[12] * w, m[1] * v[0] + m[5] * v[1] + m[9] * v[2] + m[13] * w, m[2] * v[0] + m[6] * v[1] + m[10] * v[2] + m[14] * w};
		}

		/* CPU skinning in double: the weighted current matrices of the bones inside the list, the rest weighing 0. */
		std::vector< float >
		skinOnCPU (const std::vector< float > & source, const Layout & layout, const std::vector< Matrix > & pairs)
		{
			const uint32_t floats = layout.floatsPerVertex();
			// Kept in double so that the comparison with a bone index stays exact even for indices
			// far too large for an integer type.
			const auto boneCount = static_cast< double >(pairs.size() / 2);
			// Starting from a copy leaves the texture coordinates, influences and weights as they
			// were; the loops below overwrite the position and the frame vectors.
			std::vector< float > mirror = source;

			for ( size_t base = 0; base < source.size(); base += floats )
			{
				std::array< double, 16 > skin{};

				for ( uint32_t k = 0; k < 4; ++k )
				{
					const float bone = source[base + layout.influenceOffset() + k];

					// The test has to come before the cast: converting a negative, infinite or NaN
					// float to size_t is undefined or would truncate, -0.5 becoming bone 0. NaN
					// fails the first comparison. An index of 1.5 passes and truncates to bone 1.
					if ( bone >= 0.0F && static_cast< double >(bone) < boneCount )
					{
						const auto & matrix = pairs[static_cast< size_t >(bone) * 2];

						for ( size_t cell = 0; cell < 16; ++cell )
						{
							// The matrices are blended first and applied once. Since the weights
							// are not renormalised, both the linear part and the translation scale
							// with their sum.
							skin[cell] += static_cast< double >(source[base + layout.influenceOffset() + 4 + k]) * matrix[cell];
						}
					}
				}

				const auto position = transform(skin, &source[base], 1.0);

				for ( size_t axis = 0; axis < 3; ++axis )
				{
					mirror[base + axis] = static_cast< float >(position[axis]);
				}

				// Frame vectors start at floats 3, 6 and 9 in tangent space, at 3 for a normal,
				// and the loop does not run without a frame. They go through the same blended
				// matrix as the position, not through an inverse transpose.
				for ( uint32_t vector = 3; vector < 3 + layout.frameFloats; vector += 3 )
				{
					const auto turned = transform(skin, &source[base + vector], 0.0);
					const double length = std::sqrt(turned[0] * turned[0] + turned[1] * turned[1] + turned[2] * turned[2]);

					// The length test in the loop condition prevents a division by zero: a vector
					// that collapses to nothing keeps its source value from the copy.
					for ( size_t axis = 0; axis < 3 && length > 0.0; ++axis )
					{
						mirror[base + vector + axis] = static_cast< float >(turned[axis] / length);
					}
				}
			}

			return mirror;
		}

		// Brings up the renderer with an initialised processor and keeps alive the GPU objects a
		// test creates, so helpers can return plain references and handles.
		class SkinnedGeometryProcessorTest : public Tests::Offscreen::RendererTest
		{
			protected:

				SkinnedGeometryProcessorTest () noexcept : RendererTest{4, 4} { }

				void
				SetUp () override
				{
					RendererTest::SetUp();

					// A fatal assertion in the base SetUp returns from that function alone;
					// without this check the code below would use a renderer that did not start.
					if ( this->HasFatalFailure() )
					{
						return;
					}

					ASSERT_TRUE(m_processor->initialize(this->renderer()));
					ASSERT_TRUE(m_processor->isInitialized());

					// Room for four sets of one storage buffer each in a single test. The flag
					// allows sets to be freed one by one, which clearing m_sets before the pool
					// relies on.
					m_descriptorPool = std::make_shared< Vulkan::DescriptorPool >(m_device, std::vector< VkDescriptorPoolSize >{{VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 4}}, 4, VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT);
					ASSERT_TRUE(m_descriptorPool->createOnHardware());
				}

				void
				TearDown () override
				{
					// Sets go before the pool they were allocated from, and everything goes before
					// the base class tears down the device. run() waits for the queue, so
					// submitted work has finished with them by now.
					m_sets.clear();
					m_buffers.clear();
					m_descriptorPool.reset();
					/* Its pipeline and layouts go while the device and the validation guard are there. */
					m_processor.reset();
					RendererTest::TearDown();
				}

				/* A host-visible buffer the pass reaches by address (the mirror one read back), filled with the floats. */
				Vulkan::Buffer &
				makeBuffer (const std::vector< float > & floats, VkBufferUsageFlags usage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT)
				{
					// The floats must not be empty, as Vulkan does not allow a buffer of size 0.
					auto buffer = std::make_shared< Vulkan::Buffer >(m_device, 0, floats.size() * sizeof(float), usage, true);
					buffer->setHostReadable(true);
					EXPECT_TRUE(buffer->createOnHardware());
					EXPECT_TRUE(buffer->writeData(floats));
					// The list holds shared pointers, so the returned reference stays valid when
					// later calls make the list grow. EXPECT is used above because ASSERT cannot
					// return from a function that has a result.
					m_buffers.push_back(buffer);

					return *buffer;
				}

				/* The bone pairs in a storage buffer, `pairsBefore` poisoned pairs ahead of them and `pairsAfter` behind; the set binds exactly the given pairs. */
				VkDescriptorSet
				makeSkinningSet (const std::vector< Matrix > & pairs, uint32_t pairsBefore = 0, uint32_t pairsAfter = 0)
				{
					// Moves a vertex by a thousand on each axis, so even a small weight on a
					// matrix outside the bound range shows in the position.
					const Matrix poison = translation(1000.0F, -1000.0F, 1000.0F);
					std::vector< float > floats;

					const auto append = [&floats] (const Matrix & matrix) { floats.insert(floats.end(), matrix.begin(), matrix.end()); };

					for ( uint32_t index = 0; index < pairsBefore * 2; ++index )
					{
						append(poison);
					}

					for ( const auto & matrix : pairs )
					{
						append(matrix);
					}

					for ( uint32_t index = 0; index < pairsAfter * 2; ++index )
					{
						append(poison);
					}

					// No device address usage here: the shader gets the bones through the
					// descriptor, unlike the vertices.
					const auto & buffer = this->makeBuffer(floats, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT);
					auto set = std::make_unique< Vulkan::DescriptorSet >(m_descriptorPool, Tessaline::Generator::getSkinningDescriptorSetLayout(this->renderer().layoutManager()));
					EXPECT_TRUE(set->create());
					// Offset and range select the given pairs alone. With 2 pairs before and 4
					// matrices given, the set starts at byte 256 and covers 2 × 128 = 256 bytes.
					// The offset must be a multiple of the device's
					// minStorageBufferOffsetAlignment, which the caller ensures through
					// pairsBefore.
					EXPECT_TRUE(set->writeStorageBuffer(0, VkDescriptorBufferInfo{buffer.handle(), pairsBefore * BonePairBytes, pairs.size() / 2 * BonePairBytes}));
					m_sets.push_back(std::move(set));

					return m_sets.back()->handle();
				}

				/* A mirror for `vertices` vertices and one more, all sentinels (the extra one shows any write past the end). */
				Vulkan::Buffer &
				makeMirror (uint32_t vertices, uint32_t floatsPerVertex)
				{
					return this->makeBuffer(std::vector< float >(static_cast< size_t >(vertices + 1) * floatsPerVertex, Sentinel));
				}

				/* One pass of a processor, submitted and waited for, the mirror made visible to the host. */
				void
				run (const Processor & processor, const Processor::PushConstants & constants, VkDescriptorSet set)
				{
					// Local to this call, so the wait at the end must finish before it is
					// destroyed. A failed ASSERT leaves run() but not its caller, which still goes
					// on to read the mirror.
					const Vulkan::CommandBuffer commandBuffer{m_pool};
					ASSERT_TRUE(commandBuffer.begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT));
					processor.recordDispatch(commandBuffer.handle(), constants, set);
					// Waiting for the queue does not by itself make shader writes visible to the
					// host; this barrier does, and without it the read back could return stale
					// floats.
					const std::array< VkMemoryBarrier, 1 > toHost{VkMemoryBarrier{VK_STRUCTURE_TYPE_MEMORY_BARRIER, nullptr, VK_ACCESS_SHADER_WRITE_BIT, VK_ACCESS_HOST_READ_BIT}};
					commandBuffer.pipelineBarrier(toHost, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_PIPELINE_STAGE_HOST_BIT);
					ASSERT_TRUE(commandBuffer.end());
					ASSERT_TRUE(this->renderer().graphicsQueue()->submit(commandBuffer.handle()));
					ASSERT_TRUE(this->renderer().graphicsQueue()->waitIdle());
				}

				static std::vector< float >
				read (const Vulkan::Buffer & buffer)
				{
					// Sized from the whole buffer, so the spare vertex of a mirror is included. If
					// mapping fails the result is all zeros and the test is already marked as
					// failed.
					std::vector< float > floats(buffer.bytes() / sizeof(float));
					const auto * mapped = buffer.mapMemory(0, buffer.bytes());
					EXPECT_NE(mapped, nullptr);

					if ( mapped != nullptr )
					{
						std::memcpy(floats.data(), mapped, buffer.bytes());
						buffer.unmapMemory(0, buffer.bytes());
					}

					return floats;
				}

				/* The pass over `vertices` vertices of the layout; the mirror read back. */
				std::vector< float >
				skin (const Processor & processor, const Layout & layout, const std::vector< float > & vertices, VkDescriptorSet set)
				{
					const auto count = static_cast< uint32_t >(vertices.size() / layout.floatsPerVertex());
					// An empty list still needs a buffer, so one zeroed vertex stands in while
					// count stays 0.
					const auto & source = this->makeBuffer(vertices.empty() ? std::vector< float >(layout.floatsPerVertex(), 0.0F) : vertices);
					const auto & mirror = this->makeMirror(count, layout.floatsPerVertex());
					const auto constants = Processor::describe(source, mirror, count, layout.floatsPerVertex(), layout.geometryFlags);
					EXPECT_TRUE(constants.has_value());

					if ( constants.has_value() )
					{
						this->run(processor, *constants, set);
					}

					return read(mirror);
				}

				// Optional so that TearDown can destroy it before the base class does its part;
				// in_place builds it at once, not yet initialised.
				std::optional< Processor > m_processor{std::in_place};
				std::shared_ptr< Vulkan::DescriptorPool > m_descriptorPool;
				std::vector< std::shared_ptr< Vulkan::Buffer > > m_buffers;
				std::vector< std::unique_ptr< Vulkan::DescriptorSet > > m_sets;
		};

		::testing::AssertionResult
		floatsNear (const std::vector< float > & got, const std::vector< float > & expected, size_t count, float tolerance)
		{
			// Only the first count floats are compared, so got may be longer, as a mirror with its
			// spare vertex is.
			if ( got.size() < count || expected.size() < count )
			{
				return ::testing::AssertionFailure() << "got " << got.size() << " floats, expected " << expected.size() << ", compared " << count;
			}

			for ( size_t index = 0; index < count; ++index )
			{
				// Written as a negated <= so that NaN counts as a mismatch; testing for >
				// tolerance would let it through.
				if ( !(std::fabs(got[index] - expected[index]) <= tolerance) )
				{
					return ::testing::AssertionFailure() << "float #" << index << ": got " << got[index] << ", expected " << expected[index];
				}
			}

			return ::testing::AssertionSuccess();
		}
	}

	TEST(SkinnedGeometryProcessorGroups, OneGroupPer64VerticesStarted)
	{
		struct Case { uint32_t vertices; uint32_t groups; };

		// The largest count guards the rounding up: adding 63 in 32 bits would wrap to 62 and give
		// 0 groups, while the right answer is 2^32 / 64 = 67108864.
		for ( const auto & [vertices, groups] : {Case{0, 0}, Case{1, 1}, Case{64, 1}, Case{65, 2}, Case{128, 2}, Case{129, 3}, Case{std::numeric_limits< uint32_t >::max(), 67108864}} )
		{
			EXPECT_EQ(Processor::groupCount(vertices), groups) << vertices << " vertices";
		}
	}

	TEST(SkinnedGeometryProcessorLayout, TheConstantsMustKeepThePassInsideItsVertices)
	{
		struct Case
		{
			const char * label;
			uint32_t vertexCount;
			uint32_t floatsPerVertex;
			uint32_t tbnMode;
			uint32_t influenceOffset;
			uint64_t address;
			bool fits;
		};

		// The eight influence floats must end inside the vertex: 14 + 8 = 22 fits in 22, 15 + 8 =
		// 23 does not. For the 32-bit index, 268435455 × 16 = 4294967280 floats stay below 2^32,
		// and one more vertex reaches exactly 2^32.
		for ( const auto & entry : {
			Case{"tangent space and influences", 100, 22, 2, 14, 0x1000, true},
			Case{"position and influences only", 100, 11, 0, 3, 0x1000, true},
			Case{"a normal needs floats 3-5", 100, 5, 1, 0, 0x1000, false},
			Case{"tangent space needs floats 3-11", 100, 11, 2, 3, 0x1000, false},
			Case{"an unknown mode reads as tangent space", 100, 11, 7, 3, 0x1000, false},
			Case{"the weights end past the vertex", 100, 22, 2, 15, 0x1000, false},
			Case{"fewer floats than the influences", 100, 7, 0, 0, 0x1000, false},
			Case{"the last float index is 2^32 - 16", 268435455, 16, 0, 8, 0x1000, true},
			Case{"2^32 floats overflow the shader's index", 268435456, 16, 0, 8, 0x1000, false},
			Case{"no address", 100, 11, 0, 3, 0, false}} )
		{
			// The check takes nothing but these constants, so made-up addresses do; just the
			// source address varies, 0 meaning there is none.
			Processor::PushConstants constants;
			constants.srcAddress = entry.address;
			constants.dstAddress = 0x2000;
			constants.vertexCount = entry.vertexCount;
			constants.floatsPerVertex = entry.floatsPerVertex;
			constants.tbnMode = entry.tbnMode;
			constants.influenceOffset = entry.influenceOffset;

			EXPECT_EQ(Processor::fits(constants), entry.fits) << entry.label;
		}
	}

	TEST(SkinnedGeometryProcessorStartUp, WithoutTheSkinningLayoutNoPipelineIsMade)
	{
		// Uses its own harness instead of the fixture, whose SetUp requires initialisation to
		// succeed.
		Tests::RendererHarness harness{{"--window-less"}};
		ASSERT_TRUE(harness.start());

		/* A layout manager without a device cannot make the skinning layout. */
		Vulkan::LayoutManager layouts;
		Tests::TraceCapture traces;
		Processor processor;

		EXPECT_FALSE(processor.initialize(harness.renderer().device(), layouts, harness.renderer().shaderManager()));
		EXPECT_FALSE(processor.isInitialized());
		EXPECT_EQ(processor.pipelineLayout(), nullptr);
		EXPECT_EQ(traces.count(Base::Severity::Error, Processor::TracerTag, "Unable to get the skinning descriptor set layout !"), 1U);

		// The same processor is tried again after its first failure, this time with valid managers
		// and no device, so the device requirement is what stops it.
		EXPECT_FALSE(processor.initialize(nullptr, harness.renderer().layoutManager(), harness.renderer().shaderManager()));
		EXPECT_EQ(traces.count(Base::Severity::Error, Processor::TracerTag, "The device does not enable buffer device addresses and scalar block layouts !"), 1U);
	}

	TEST_F(SkinnedGeometryProcessorTest, TheMirrorEqualsCPUSkinningInEveryFrameMode)
	{
		struct Case { const char * label; Layout layout; uint32_t vertices; };

		const auto pairs = bonePairs();
		const auto set = this->makeSkinningSet(pairs);

		// 64 vertices fill one group exactly, and the 65th forces a second one that is nearly
		// empty. Tangent space appears with and without the normal flag, and both must give nine
		// frame floats.
		for ( const auto & [label, layout, vertices] : {
			Case{"no frame, one group", {0, 0}, 64},
			Case{"normal, a second group for the 65th vertex", {Geometry::EnableNormal, 3}, 65},
			Case{"tangent space, two groups", {Geometry::EnableTangentSpace | Geometry::EnableNormal, 9}, 65},
			Case{"tangent space, one vertex", {Geometry::EnableTangentSpace, 9}, 1}} )
		{
			const auto source = makeVertices(layout, vertices, 4);
			const auto expected = skinOnCPU(source, layout, pairs);
			const auto mirror = this->skin(*m_processor, layout, source, set);

			// The mirror is one vertex longer than the reference; that remainder is checked
			// separately below.
			EXPECT_TRUE(floatsNear(mirror, expected, expected.size(), 1e-5F)) << label;

			/* Nothing written past the last vertex. */
			ASSERT_EQ(mirror.size(), expected.size() + layout.floatsPerVertex()) << label;
			EXPECT_TRUE(floatsNear({mirror.end() - layout.floatsPerVertex(), mirror.end()}, std::vector< float >(layout.floatsPerVertex(), Sentinel), layout.floatsPerVertex(), 0.0F)) << label;
		}
	}

	TEST_F(SkinnedGeometryProcessorTest, OneBoneTranslatesTurnsAndCopiesTheRest)
	{
		/* All the weight on bone 1: its current matrix turns by 90° about Z and moves by (1, 0, 0); its previous one is ignored. */
		const std::vector< Matrix > pairs{translation(0.0F, 0.0F, 0.0F), translation(5.0F, 5.0F, 5.0F), affine({0, -1, 0, 1, 0, 0, 0, 0, 1}, 1.0F, 0.0F, 0.0F), translation(0.0F, 9.0F, 0.0F)};
		const Layout layout{Geometry::EnableNormal, 3};
		// A 16-float vertex: position at the origin, normal along X, texture coordinates, bones
		// (1, 0, 0, 0) and weights (1, 0, 0, 0).
		const std::vector< float > vertex{0.0F, 0.0F, 0.0F, 1.0F, 0.0F, 0.0F, 0.25F, 0.75F, 1.0F, 0.0F, 0.0F, 0.0F, 1.0F, 0.0F, 0.0F, 0.0F};

		const auto mirror = this->skin(*m_processor, layout, vertex, this->makeSkinningSet(pairs));

		// At the origin the turn has no effect, so the position shows the move alone, (1, 0, 0).
		// The normal ignores the move and shows the turn alone: (1, 0, 0) becomes (0, 1, 0). The
		// other ten floats are unchanged.
		const std::vector< float > expected{1.0F, 0.0F, 0.0F, 0.0F, 1.0F, 0.0F, 0.25F, 0.75F, 1.0F, 0.0F, 0.0F, 0.0F, 1.0F, 0.0F, 0.0F, 0.0F};
		EXPECT_TRUE(floatsNear(mirror, expected, expected.size(), 1e-6F));
	}

	TEST_F(SkinnedGeometryProcessorTest, ABoneIndexOutsideTheBoundMatricesWeighsNothing)
	{
		/* Two bones bound in the middle of a buffer whose other matrices would move a vertex by a thousand. */
		const auto alignment = m_device->physicalDevice()->properties().properties.limits.minStorageBufferOffsetAlignment;
		// Rounds the alignment up to whole pairs so the bound offset is legal: an alignment of 16
		// gives (16 + 127) / 128 = 1 pair, 256 gives 2. It is at least 1, so there is a poisoned
		// pair ahead for a negative index to hit.
		const auto pairsBefore = static_cast< uint32_t >((alignment + BonePairBytes - 1) / BonePairBytes);
		const std::vector< Matrix > pairs{translation(0.0F, 1.0F, 0.0F), translation(-500.0F, 0.0F, 0.0F), affine({3, 0, 0, 0, 3, 0, 0, 0, 3}, 0.0F, 0.0F, 0.0F), translation(500.0F, 0.0F, 0.0F)};
		const auto set = this->makeSkinningSet(pairs, pairsBefore, 2);
		const Layout layout{0, 0};

		struct Case { const char * label; float bone; bool inside; };

		// Each value targets a different way for the bounds test to go wrong: indices 2 and 3
		// would land on the poisoned pairs behind, -0.5 would truncate to bone 0, and NaN fails
		// ordered comparisons. The last entry shows that a fractional index inside the range is
		// still followed.
		const std::vector< Case > cases{
			{"the bone count", 2.0F, false},
			{"the first poisoned pair behind", 3.0F, false},
			{"far past the end", 1.0e9F, false},
			{"2^32, which wraps to 0 as an unsigned", 4294967296.0F, false},
			{"minus one", -1.0F, false},
			{"minus a half", -0.5F, false},
			{"not a number", std::numeric_limits< float >::quiet_NaN(), false},
			{"infinity", std::numeric_limits< float >::infinity(), false},
			{"minus infinity", -std::numeric_limits< float >::infinity(), false},
			{"one and a half, bone 1", 1.5F, true}};

		/* Influences (bad, 0, 1, 0) weighing (0.25, 0.25, 0.5, 0): without the bad one, 0.25 M0 p + 0.5 M1 p. */
		std::vector< float > source;

		for ( const auto & entry : cases )
		{
			// One vertex of 13 floats per case, so a single dispatch covers the whole table and
			// vertex i belongs to case i.
			source.insert(source.end(), {1.0F, 2.0F, 3.0F, 0.1F, 0.2F, entry.bone, 0.0F, 1.0F, 0.0F, 0.25F, 0.25F, 0.5F, 0.0F});
		}

		const auto mirror = this->skin(*m_processor, layout, source, set);

		// The copied floats, two texture coordinates and eight for the influences, are compared as
		// bytes because a NaN index would not equal itself as a float.
		for ( size_t index = 0; index < cases.size(); ++index )
		{
			const auto & entry = cases[index];
			/* 0.25 (p + (0, 1, 0)) + 0.5 (3 p), and 0.25 (3 p) more for the bone read as 1. */
			const float scale = entry.inside ? 2.5F : 1.75F;
			// With p = (1, 2, 3), 0.25 (1, 3, 3) + 0.5 (3, 6, 9) = (1.75, 3.75, 5.25). Index 1.5
			// adds 0.25 (3, 6, 9), giving (2.5, 5.25, 7.5). The extra 0.25 in y is bone 0's move
			// times its weight.
			const std::vector< float > expected{scale * 1.0F, scale * 2.0F + 0.25F, scale * 3.0F};
			const std::vector< float > got(mirror.begin() + static_cast< std::ptrdiff_t >(index * layout.floatsPerVertex()), mirror.begin() + static_cast< std::ptrdiff_t >(index * layout.floatsPerVertex() + 3));

			EXPECT_TRUE(floatsNear(got, expected, 3, 1e-5F)) << entry.label;
			/* The texture coordinates and the influences themselves are copied as they are. */
			EXPECT_EQ(std::memcmp(&mirror[index * layout.floatsPerVertex() + 3], &source[index * layout.floatsPerVertex() + 3], 10 * sizeof(float)), 0) << entry.label;
		}
	}

	TEST_F(SkinnedGeometryProcessorTest, NothingIsRecordedWithoutVerticesSetPipelineOrFittingConstants)
	{
		const Layout layout{Geometry::EnableNormal, 3};
		const auto source = makeVertices(layout, 8, 4);
		const auto set = this->makeSkinningSet(bonePairs());
		const auto & sourceBuffer = this->makeBuffer(source);
		const auto & mirror = this->makeMirror(8, layout.floatsPerVertex());
		const auto constants = Processor::describe(sourceBuffer, mirror, 8, layout.floatsPerVertex(), layout.geometryFlags);
		ASSERT_TRUE(constants.has_value());

		auto noVertex = *constants;
		noVertex.vertexCount = 0;
		auto outside = *constants;
		// 16 - 4 = 12 leaves room for the four indices but puts the weights at floats 16 to 19,
		// past the end of the vertex.
		outside.influenceOffset = layout.floatsPerVertex() - 4;
		const Processor uninitialised;

		Tests::TraceCapture traces;

		struct Case { const char * label; const Processor & processor; Processor::PushConstants constants; VkDescriptorSet set; };

		for ( const auto & entry : {
			Case{"no vertex", *m_processor, noVertex, set},
			Case{"no descriptor set", *m_processor, *constants, VK_NULL_HANDLE},
			Case{"no pipeline", uninitialised, *constants, set},
			Case{"weights past the vertex", *m_processor, outside, set}} )
		{
			// The command buffer is still submitted with its barrier; what must be absent is the
			// dispatch. All four cases share one mirror, which has to keep its sentinels
			// throughout.
			this->run(entry.processor, entry.constants, entry.set);

			const auto floats = read(mirror);
			EXPECT_TRUE(floatsNear(floats, std::vector< float >(floats.size(), Sentinel), floats.size(), 0.0F)) << entry.label;
		}

		// Counted after all the cases: the misfitting constants must report this error exactly
		// once.
		EXPECT_EQ(traces.count(Base::Severity::Error, Processor::TracerTag, "The skinning pass of 8 vertices of 16 floats (frame mode 1, influences at 12) would reach outside its vertices: not recorded !"), 1U);

		/* The same constants run once they are whole. */
		this->run(*m_processor, *constants, set);
		// Also proves that the source, mirror and set were usable, so the untouched mirror above
		// came from the refusals and not from a broken setup.
		EXPECT_TRUE(floatsNear(read(mirror), skinOnCPU(source, layout, bonePairs()), source.size(), 1e-5F));
	}

	TEST_F(SkinnedGeometryProcessorTest, DescribeRefusesBuffersThatCannotHoldTheVertices)
	{
		const Layout tangentSpace{Geometry::EnableTangentSpace, 9};
		const auto floats = tangentSpace.floatsPerVertex();
		// Ten vertices of 22 floats, 880 bytes.
		const std::vector< float > tenVertices(10 * floats, 0.0F);
		const auto & source = this->makeBuffer(tenVertices);
		const auto & mirror = this->makeBuffer(tenVertices);
		const auto & noAddress = this->makeBuffer(tenVertices, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT);

		/* Accepted: the frame mode from the flags, the influences at the end of the vertex. */
		const auto constants = Processor::describe(source, mirror, 10, floats, tangentSpace.geometryFlags | Geometry::EnableNormal);
		ASSERT_TRUE(constants.has_value());
		EXPECT_EQ(constants->srcAddress, source.deviceAddress());
		EXPECT_EQ(constants->dstAddress, mirror.deviceAddress());
		EXPECT_NE(constants->srcAddress, 0U);
		// With both flags set, tangent space wins over the normal.
		EXPECT_EQ(constants->tbnMode, static_cast< uint32_t >(Processor::FrameMode::TangentSpace));
		EXPECT_EQ(constants->influenceOffset, floats - 8);
		// The vertex is still 22 floats long here, so the flags decide the mode and not the size.
		EXPECT_EQ(Processor::describe(source, mirror, 10, floats, Geometry::EnableNormal)->tbnMode, static_cast< uint32_t >(Processor::FrameMode::Normal));

		Tests::TraceCapture traces;

		EXPECT_FALSE(Processor::describe(noAddress, mirror, 10, floats, tangentSpace.geometryFlags).has_value());
		EXPECT_EQ(traces.count(Base::Severity::Error, Processor::TracerTag, "The source and mirror vertex buffers need device addresses !"), 1U);

		// Eleven vertices need 11 × 22 × 4 = 968 bytes, more than the 880 the buffers were made
		// with.
		EXPECT_FALSE(Processor::describe(source, mirror, 11, floats, tangentSpace.geometryFlags).has_value());
		EXPECT_TRUE(traces.anyContains("not the " + std::to_string(11 * floats * 4) + " of 11 vertices of " + std::to_string(floats) + " floats !"));

		/* Tangent space and influences need 20 floats; 19 leave no room. */
		EXPECT_FALSE(Processor::describe(source, mirror, 10, 19, tangentSpace.geometryFlags).has_value());
		EXPECT_EQ(traces.count(Base::Severity::Error, Processor::TracerTag, "A vertex of 19 floats cannot hold a position, 9 frame floats and the four influences with their weights !"), 1U);
	}
}
