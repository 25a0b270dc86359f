/*
 * Runs the probe volume's update on the GPU with rays made up by the tests, then checks its
 * parameter block and its two atlases against values computed on the CPU. A frame goes through
 * runFrame(): the parameters are written first, the ray directions are rebuilt from that block,
 * the rays are uploaded, and the blends and borders are submitted and waited for. The atlases
 * carry history from frame to frame, so the order of runFrame() calls and the eye positions decide
 * whether probes blend, scroll or reset. Probes are addressed by slot, with X and Z laid out
 * across an atlas layer and Y choosing the layer. The last part evaluates the irradiance query
 * twice, in a compute program and in C++, on the same atlases.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "Graphics/IrradianceProbes/IrradianceProbeVolume.hpp"
#include "Graphics/IrradianceProbes/ProbeShaders.hpp"
#include "PrimaryServices.hpp"
#include "Settings.hpp"
#include "Support/GLSLCompiler.hpp"
#include "Support/ImageReadback.hpp"
#include "Support/OffscreenDrawing.hpp"
#include "Support/TraceCapture.hpp"
#include "Vulkan/Buffer.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/ComputePipeline.hpp"
#include "Vulkan/DescriptorPool.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/DescriptorSetLayout.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/PipelineLayout.hpp"
#include "Vulkan/Queue.hpp"
#include "Vulkan/ShaderModule.hpp"
#include "Vulkan/ShaderStorageBufferObject.hpp"
#include "Vulkan/Sync/BufferMemoryBarrier.hpp"
#include "Vulkan/UniformBufferObject.hpp"

/* The volume on lavapipe: its refusal without ray queries, its settings and parameter block, and the blend, border and
 * query programs run on ray buffers the test writes, read back and compared with CPU references written here. */

namespace Ovl::Graphics
{
	namespace
	{
		using Vec3 = std::array< float, 3 >;
		using Block = IrradianceProbeVolume::ParameterBlock;

		// Factor applied to irradiance when it is stored, divided out again by the query: a
		// radiance of 8 is held as 0.5.
		constexpr float CacheScale{0.0625F};

		float
		dot (const Vec3 & a, const Vec3 & b) noexcept
		{
			return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
		}

		// The vector must not be zero, as its length is the divisor.
		Vec3
		normalized (const Vec3 & v) noexcept
		{
			const float length = std::sqrt(dot(v, v));

			return {v[0] / length, v[1] / length, v[2] / length};
		}

		/* The octahedral maps of the probe block, written again from their definition. */
		float
		signNotZero (float value) noexcept
		{
			// Zero counts as positive. With a sign of 0, the fold of a direction lying on an axis
			// would collapse to the centre of the map instead of reaching its edge.
			return value >= 0.0F ? 1.0F : -1.0F;
		}

		// Projects a direction onto the octahedron |x| + |y| + |z| = 1 and keeps x and y; the
		// lower half is folded outwards over the diagonals. (0, 0, 1) lands on (0, 0), the centre,
		// and (0, 0, -1) on the corner (1, 1).
		std::array< float, 2 >
		octEncode (const Vec3 & d) noexcept
		{
			const float l1 = std::max(std::abs(d[0]) + std::abs(d[1]) + std::abs(d[2]), 1e-6F);
			std::array< float, 2 > p{d[0] / l1, d[1] / l1};

			if ( d[2] < 0.0F )
			{
				// Both components are computed from the old p before the assignment replaces it,
				// so no temporary copy is needed.
				p = {(1.0F - std::abs(p[1])) * signNotZero(p[0]), (1.0F - std::abs(p[0])) * signNotZero(p[1])};
			}

			return p;
		}

		// Inverse of octEncode() for u and v in [-1, 1]. Where |u| + |v| exceeds 1, z is negative
		// and the fold is undone: (1, 1) gives z = -1, then x = y = 0, which is straight down.
		Vec3
		octDecode (float u, float v) noexcept
		{
			Vec3 d{u, v, 1.0F - std::abs(u) - std::abs(v)};

			if ( d[2] < 0.0F )
			{
				// The old x is saved because the next line overwrites it while the fold of y still
				// needs it.
				const float x = d[0];
				d[0] = (1.0F - std::abs(d[1])) * signNotZero(x);
				d[1] = (1.0F - std::abs(x)) * signNotZero(d[1]);
			}

			return normalized(d);
		}

		/* The rotated spherical Fibonacci set of the frame's block. */
		std::vector< Vec3 >
		rayDirections (const Block & block)
		{
			// The ray count travels in the fourth component of probeCounts, 64 for the small grid.
			const auto count = static_cast< uint32_t >(block.probeCounts[3]);
			std::vector< Vec3 > directions;

			for ( uint32_t ray = 0; ray < count; ++ray )
			{
				// Each ray turns by the golden ratio's fraction of a circle; fmod keeps just the
				// fraction of a turn, and doubles keep it precise for higher ray indices.
				const double phi = 2.0 * std::numbers::pi * std::fmod(ray * 0.6180339887498949, 1.0);
				// Heights are the centres of equal slices of [-1, 1]: with 64 rays they run from
				// 0.984375 down to -0.984375, so no ray points exactly at a pole.
				const double cosTheta = 1.0 - (2.0 * ray + 1.0) / count;
				// The clamp keeps a rounding error from putting a negative number under the root.
				const double sinTheta = std::sqrt(std::clamp(1.0 - cosTheta * cosTheta, 0.0, 1.0));
				const std::array< double, 3 > f{std::cos(phi) * sinTheta, std::sin(phi) * sinTheta, cosTheta};
				Vec3 d{};

				for ( size_t c = 0; c < 3; ++c )
				{
					// Matrix times vector, with the three rotations as columns. The rays differ
					// between frames only through these columns, so the block must be that of the
					// frame being checked.
					d[c] = static_cast< float >(block.rotation0[c] * f[0] + block.rotation1[c] * f[1] + block.rotation2[c] * f[2]);
				}

				directions.push_back(d);
			}

			return directions;
		}

		/* A read-back atlas of half floats. */
		struct Atlas
		{
			uint32_t width{0};
			uint32_t height{0};
			uint32_t channels{0};
			// One array per layer, row after row, with the channels of a texel side by side.
			std::vector< std::vector< uint16_t > > layers;

			[[nodiscard]]
			uint16_t
			half (uint32_t x, uint32_t y, uint32_t layer, uint32_t channel) const
			{
				// Returns the raw bits, for comparisons that must be exact. In a 40-texel-wide
				// atlas of 4 channels, texel (3, 2), channel 1 is element (2 × 40 + 3) × 4 + 1 =
				// 333. Indices are not checked.
				return layers[layer][(static_cast< size_t >(y) * width + x) * channels + channel];
			}

			[[nodiscard]]
			float
			value (uint32_t x, uint32_t y, uint32_t layer, uint32_t channel) const
			{
				return Tests::halfToFloat(this->half(x, y, layer, channel));
			}

			/* Bilinear filtering with clamp-to-edge at a normalised coordinate, as the atlas sampler does. */
			[[nodiscard]]
			std::array< float, 4 >
			sample (float u, float v, uint32_t layer) const
			{
				// Texel centres lie at half-integers, hence the half texel taken off: u = 0.5 /
				// width gives x = 0, exactly the first texel.
				const float x = u * static_cast< float >(width) - 0.5F;
				const float y = v * static_cast< float >(height) - 0.5F;
				const float x0 = std::floor(x);
				const float y0 = std::floor(y);
				const float fx = x - x0;
				const float fy = y - y0;
				// Clamping happens while the value is still a float, since converting a negative
				// float to an unsigned integer is undefined. At the left edge x0 can be -1 and
				// becomes 0.
				const auto clampX = [this] (float c) { return static_cast< uint32_t >(std::clamp(c, 0.0F, static_cast< float >(width - 1))); };
				const auto clampY = [this] (float c) { return static_cast< uint32_t >(std::clamp(c, 0.0F, static_cast< float >(height - 1))); };
				// Channels the atlas lacks stay 0, so a two-channel distance sample has its last
				// two components at 0.
				std::array< float, 4 > result{};

				for ( uint32_t c = 0; c < channels; ++c )
				{
					const float a = this->value(clampX(x0), clampY(y0), layer, c);
					const float b = this->value(clampX(x0 + 1.0F), clampY(y0), layer, c);
					const float d = this->value(clampX(x0), clampY(y0 + 1.0F), layer, c);
					const float e = this->value(clampX(x0 + 1.0F), clampY(y0 + 1.0F), layer, c);
					// a and b are the upper pair of texels, d and e the lower pair; the pairs are
					// mixed along x first, then with each other along y.
					result[c] = (a * (1.0F - fx) + b * fx) * (1.0F - fy) + (d * (1.0F - fx) + e * fx) * fy;
				}

				return result;
			}
		};

		/* The grid of the GPU tests: 4 × 3 × 3 probes one metre apart, 64 rays each. */
		constexpr std::array< uint32_t, 3 > Counts{4, 3, 3};
		constexpr uint32_t Rays{64};
		// 36 probes, which with 64 rays each makes 2,304 ray records per frame.
		constexpr uint32_t Probes{Counts[0] * Counts[1] * Counts[2]};

		// Splits a linear index into x, y and z, with X running fastest, then Z, then Y. Each Y
		// level holds 4 × 3 = 12 probes, so probe 17 is x = 1, y = 1, z = 1. The middle value is
		// the atlas layer.
		std::array< uint32_t, 3 >
		slotOf (uint32_t probe) noexcept
		{
			return {probe % Counts[0], probe / (Counts[0] * Counts[2]), (probe / Counts[0]) % Counts[2]};
		}

		/* What a ray brings: radiance and distance, from the probe's linear index, the ray and its direction. */
		using RaySource = std::function< std::array< float, 4 > (uint32_t probe, uint32_t ray, const Vec3 & direction) >;

		// The values are captured by copy, so the returned function stays valid after the
		// arguments are gone.
		RaySource
		constantRays (const Vec3 & radiance, float distance)
		{
			return [radiance, distance] (uint32_t, uint32_t, const Vec3 &) { return std::array< float, 4 >{radiance[0], radiance[1], radiance[2], distance}; };
		}

		// Holds one volume and drives it synchronously: each submission is waited for before the
		// test goes on, so parameter blocks and atlases can be read straight after a frame.
		class IrradianceProbeVolumeTest : public Tests::Offscreen::RendererTest
		{
			protected:

				IrradianceProbeVolumeTest () noexcept : RendererTest{16, 16} { }

				void
				TearDown () override
				{
					// Nothing the volume owns may be destroyed while the GPU still uses it. The
					// pointer is tested because a set-up that stopped early may have left no
					// device.
					if ( m_device != nullptr )
					{
						m_device->waitIdle("IrradianceProbeVolumeTest");
					}

					// The volume goes before the base class tears down, because Vulkan objects
					// must be destroyed before their device.
					m_volume.reset();
					RendererTest::TearDown();
				}

				// A reference to the renderer's own settings: what a test stores here is seen by
				// the next readSettings() that is given them.
				Settings &
				settings () noexcept
				{
					return this->renderer().primaryServices().settings();
				}

				/* The small grid with its resources, sets and update pipelines (what lavapipe can run). */
				bool
				createSmallVolume ()
				{
					auto & settings = this->settings();
					settings.set< uint32_t >(IrradianceProbeVolume::ProbeCountXKey, Counts[0]);
					settings.set< uint32_t >(IrradianceProbeVolume::ProbeCountYKey, Counts[1]);
					settings.set< uint32_t >(IrradianceProbeVolume::ProbeCountZKey, Counts[2]);
					settings.set< uint32_t >(IrradianceProbeVolume::RaysPerProbeKey, Rays);
					settings.set< float >(IrradianceProbeVolume::ProbeSpacingKey, 1.0F);

					// The settings are stored and read before anything is created, so the
					// resources are made for the small grid and not for the default one.
					m_volume = std::make_unique< IrradianceProbeVolume >();
					m_volume->readSettings(settings);

					// The three steps run in this order and stop at the first failure. Tests that
					// look at nothing but the parameter block call createResources() alone.
					return m_volume->createResources(this->renderer()) && m_volume->createDescriptorSets() && m_volume->createUpdatePipelines(this->renderer());
				}

				// Records into a one-time command buffer, submits it and waits for the queue. True
				// therefore means the GPU has finished: the local command buffer can go and the
				// results can be read.
				bool
				submit (const std::function< void (const Vulkan::CommandBuffer &) > & record)
				{
					const Vulkan::CommandBuffer commandBuffer{m_pool};

					if ( !commandBuffer.begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT) )
					{
						return false;
					}

					record(commandBuffer);

					return commandBuffer.end() && this->renderer().graphicsQueue()->submit(commandBuffer.handle()) && this->renderer().graphicsQueue()->waitIdle();
				}

				// Copies one frame's block out of mapped memory. A missing buffer or a failed
				// mapping adds a test failure and yields a zeroed block; ADD_FAILURE() is used
				// because the ASSERT macros need a void function.
				Block
				block (uint32_t frameIndex) const
				{
					Block block{};
					const auto * buffer = m_volume->parameterBuffer(frameIndex);
					const auto * data = buffer != nullptr ? buffer->mapMemory(0, sizeof(Block)) : nullptr;

					if ( data == nullptr )
					{
						ADD_FAILURE() << "no parameter block for frame " << frameIndex;

						return block;
					}

					std::memcpy(&block, data, sizeof(block));
					buffer->unmapMemory(0, sizeof(Block));

					return block;
				}

				/* One update: the block written, the rays drawn from the block's directions, the blends and borders run. */
				void
				runFrame (uint32_t frameIndex, const Vec3 & eye, const RaySource & source)
				{
					IrradianceProbeVolume::FrameInputs inputs;
					inputs.eyePosition = eye;
					// The update comes before the rays are built, because it writes the rotation
					// their directions are computed from.
					ASSERT_TRUE(m_volume->updateParameters(frameIndex, inputs));

					const auto directions = rayDirections(this->block(frameIndex));
					std::vector< float > records;

					for ( uint32_t probe = 0; probe < Probes; ++probe )
					{
						for ( uint32_t ray = 0; ray < Rays; ++ray )
						{
							const auto record = source(probe, ray, directions[ray]);
							// Records are laid out probe by probe, four floats per ray, so ray r
							// of probe p starts at float (64p + r) × 4. All probes share the same
							// 64 directions.
							records.insert(records.end(), record.begin(), record.end());
						}
					}

					ASSERT_TRUE(m_volume->rayBuffer()->writeData(records));
					ASSERT_TRUE(this->submit([this, frameIndex] (const Vulkan::CommandBuffer & commandBuffer) {
						// The initialization is recorded for the first frame only; running it
						// again would cost the history that the blending tests rely on.
						if ( !m_volume->atlasesInitialized() )
						{
							m_volume->recordAtlasInitialization(commandBuffer);
						}

						m_volume->recordBlendAndBorders(commandBuffer, frameIndex);
					}));
				}

				// Reads each layer back from the general layout. The channel count has to match
				// the image's format, as the bytes are simply reinterpreted as halves.
				Atlas
				readAtlas (const Vulkan::Image & image, uint32_t channels)
				{
					Atlas atlas{image.width(), image.height(), channels, {}};

					for ( uint32_t layer = 0; layer < image.arrayLayers(); ++layer )
					{
						const auto bytes = Tests::readImageLevel(m_pool, *this->renderer().graphicsQueue(), image, VK_IMAGE_LAYOUT_GENERAL, 0, layer);
						// Two bytes per half. The bytes are copied, not cast, which respects
						// alignment and aliasing.
						std::vector< uint16_t > halves(bytes.size() / 2);
						std::memcpy(halves.data(), bytes.data(), halves.size() * 2);
						atlas.layers.push_back(std::move(halves));
					}

					return atlas;
				}

				// Each call copies the atlas from the GPU afresh, so a test keeps the returned
				// value when it wants to compare against an earlier frame.
				Atlas irradiance () { return this->readAtlas(*m_volume->irradianceAtlas(), 4); }

				Atlas distances () { return this->readAtlas(*m_volume->distanceAtlas(), 2); }

				/* Calls check(probe, texel x, texel y, atlas x, atlas y, layer) for every interior texel of every probe. */
				static void
				forEachInterior (uint32_t texels, const std::function< void (uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) > & check)
				{
					for ( uint32_t probe = 0; probe < Probes; ++probe )
					{
						const auto slot = slotOf(probe);

						for ( uint32_t ty = 0; ty < texels; ++ty )
						{
							for ( uint32_t tx = 0; tx < texels; ++tx )
							{
								// Each probe has a tile of texels + 2 on a side, a border of one
								// texel around its interior. With 8 texels, slot (1, 1, 1) has its
								// tile at (10, 10) on layer 1 and its first interior texel at (11,
								// 11).
								check(probe, tx, ty, slot[0] * (texels + 2) + 1 + tx, slot[2] * (texels + 2) + 1 + ty, slot[1]);
							}
						}
					}
				}

				// Null until a test creates it, and released in TearDown() ahead of the device.
				std::unique_ptr< IrradianceProbeVolume > m_volume;
		};

		/* Half floats hold about three decimal digits. */
		::testing::AssertionResult
		nearHalf (float got, float expected)
		{
			// The relative part allows 0.2 %, and the absolute part keeps an expected 0 passable:
			// around 0.5 the margin is about 0.001. A NaN fails, since the comparison is false for
			// it.
			if ( std::abs(got - expected) <= 2e-3F * std::abs(expected) + 1e-6F )
			{
				return ::testing::AssertionSuccess();
			}

			return ::testing::AssertionFailure() << got << " instead of " << expected;
		}
	}

	/* lavapipe has no ray query: the volume refuses, traced once, and keeps nothing. */
	TEST_F(IrradianceProbeVolumeTest, InitializeRefusesWithoutTheRayTracingLayoutsAndKeepsNothing)
	{
		IrradianceProbeVolume volume;
		// The capture is in place before initialize() so that it sees the refusal's message.
		const Tests::TraceCapture trace;

		EXPECT_FALSE(volume.initialize(this->renderer()));
		EXPECT_EQ(trace.count(Base::Severity::Error, IrradianceProbeVolume::TracerTag, "The RT and bindless descriptor set layouts are required !"), 1U);
		EXPECT_FALSE(trace.anyContains("Irradiance probe volume ready"));

		EXPECT_EQ(volume.descriptorSet(0), nullptr);
		EXPECT_EQ(volume.parameterBuffer(0), nullptr);
		EXPECT_EQ(volume.rayBuffer(), nullptr);
		EXPECT_EQ(volume.irradianceAtlas(), nullptr);
		EXPECT_EQ(volume.distanceAtlas(), nullptr);
		EXPECT_EQ(volume.descriptorSetLayout(), nullptr);
		EXPECT_FALSE(volume.irradianceCensusView().has_value());

		/* Nothing is recorded for a volume without pipelines. */
		EXPECT_TRUE(this->submit([&volume] (const Vulkan::CommandBuffer & commandBuffer) {
			// The null arguments are fine here because the volume has nothing to record with; the
			// submission must still succeed.
			volume.recordUpdate(commandBuffer, 0, nullptr, nullptr, {});
			volume.recordBlendAndBorders(commandBuffer, 0);
		}));
		// Still false, which shows that the calls above did not count as an initialization.
		EXPECT_FALSE(volume.atlasesInitialized());
	}

	/* Each key reaches its setting, and the corrections warn under the volume's tag. */
	TEST_F(IrradianceProbeVolumeTest, SettingsAreReadFromTheirKeysAndCorrected)
	{
		using Stored = IrradianceProbes::StoredProbeSettings;

		struct Case
		{
			const char * what;
			std::function< void (Settings &) > store;
			std::function< void (const IrradianceProbeVolume &) > expect;
			// Null means the case makes no statement about warnings, not that none may appear.
			const char * warning;
		};

		// Values out of range are not all treated alike: 600 rays are clamped to 512 with a
		// warning, while 2,000 become 128. Likewise a Y count of 1 is raised to 2, but 40 ends at
		// 8.
		const std::vector< Case > cases{
			{"Y 1", [] (Settings & s) { s.set< uint32_t >(IrradianceProbeVolume::ProbeCountYKey, 1); }, [] (const IrradianceProbeVolume & v) { EXPECT_EQ(v.settings().probeCounts[1], 2U); },
				"The probe count along Y must be at least 2, clamped."},
			{"Y 40", [] (Settings & s) { s.set< uint32_t >(IrradianceProbeVolume::ProbeCountYKey, 40); }, [] (const IrradianceProbeVolume & v) { EXPECT_EQ(v.settings().probeCounts[1], 8U); }, nullptr},
			{"X 5, Z 7", [] (Settings & s) { s.set< uint32_t >(IrradianceProbeVolume::ProbeCountXKey, 5); s.set< uint32_t >(IrradianceProbeVolume::ProbeCountZKey, 7); },
				[] (const IrradianceProbeVolume & v) { EXPECT_EQ(v.settings().probeCounts, (std::array< uint32_t, 3 >{5, 8, 7})); }, nullptr},
			{"rays 4", [] (Settings & s) { s.set< uint32_t >(IrradianceProbeVolume::RaysPerProbeKey, 4); }, [] (const IrradianceProbeVolume & v) { EXPECT_EQ(v.settings().raysPerProbe, 8U); },
				"The rays per probe must stay within [8, 512], clamped."},
			{"rays 600", [] (Settings & s) { s.set< uint32_t >(IrradianceProbeVolume::RaysPerProbeKey, 600); }, [] (const IrradianceProbeVolume & v) { EXPECT_EQ(v.settings().raysPerProbe, 512U); },
				"The rays per probe must stay within [8, 512], clamped."},
			{"rays 2000", [] (Settings & s) { s.set< uint32_t >(IrradianceProbeVolume::RaysPerProbeKey, 2000); }, [] (const IrradianceProbeVolume & v) { EXPECT_EQ(v.settings().raysPerProbe, 128U); }, nullptr},
			{"spacing 0.005", [] (Settings & s) { s.set< float >(IrradianceProbeVolume::ProbeSpacingKey, 0.005F); }, [] (const IrradianceProbeVolume & v) { EXPECT_FLOAT_EQ(v.settings().probeSpacing, 1.5F); },
				"The probe spacing must be positive, reset to the default."},
			{"hysteresis 1", [] (Settings & s) { s.set< float >(IrradianceProbeVolume::HysteresisKey, 1.0F); }, [] (const IrradianceProbeVolume & v) { EXPECT_FLOAT_EQ(v.settings().hysteresis, 0.999F); }, nullptr},
			{"hysteresis -0.5", [] (Settings & s) { s.set< float >(IrradianceProbeVolume::HysteresisKey, -0.5F); }, [] (const IrradianceProbeVolume & v) { EXPECT_FLOAT_EQ(v.settings().hysteresis, 0.0F); }, nullptr},
			{"the other keys", [] (Settings & s) {
					// The loop's reset does not put back the five float keys set below, so this
					// case stands last; a case placed after it would read them.
					s.set< bool >(IrradianceProbeVolume::EnabledKey, false);
					s.set< float >(IrradianceProbeVolume::CameraHeightFractionKey, 0.5F);
					s.set< float >(IrradianceProbeVolume::BounceFeedbackKey, 0.25F);
					s.set< float >(IrradianceProbeVolume::NormalBiasKey, 0.3F);
					s.set< float >(IrradianceProbeVolume::ViewBiasKey, 0.2F);
					s.set< float >(IrradianceProbeVolume::IndirectDiffuseIntensityKey, 0.6F);
				},
				[] (const IrradianceProbeVolume & v) {
					EXPECT_FALSE(v.isEnabled());
					EXPECT_FLOAT_EQ(v.settings().cameraHeightFraction, 0.5F);
					EXPECT_FLOAT_EQ(v.settings().bounceFeedback, 0.25F);
					EXPECT_FLOAT_EQ(v.settings().normalBias, 0.3F);
					EXPECT_FLOAT_EQ(v.settings().viewBias, 0.2F);
					EXPECT_FLOAT_EQ(v.indirectDiffuseIntensity(), 0.6F);
				}, nullptr}
		};

		const Stored defaults;

		for ( const auto & entry : cases )
		{
			SCOPED_TRACE(entry.what);

			/* Every case starts from the defaults. */
			auto & settings = this->settings();
			settings.set< bool >(IrradianceProbeVolume::EnabledKey, defaults.enabled);
			settings.set< uint32_t >(IrradianceProbeVolume::ProbeCountXKey, defaults.probeCounts[0]);
			settings.set< uint32_t >(IrradianceProbeVolume::ProbeCountYKey, defaults.probeCounts[1]);
			settings.set< uint32_t >(IrradianceProbeVolume::ProbeCountZKey, defaults.probeCounts[2]);
			settings.set< uint32_t >(IrradianceProbeVolume::RaysPerProbeKey, defaults.raysPerProbe);
			settings.set< float >(IrradianceProbeVolume::ProbeSpacingKey, defaults.probeSpacing);
			settings.set< float >(IrradianceProbeVolume::HysteresisKey, defaults.hysteresis);
			entry.store(settings);

			// Started after the case has stored its value, so the count covers just this volume's
			// reading of the settings.
			const Tests::TraceCapture trace;
			IrradianceProbeVolume volume;
			volume.readSettings(settings);
			entry.expect(volume);

			if ( entry.warning != nullptr )
			{
				EXPECT_EQ(trace.count(Base::Severity::Warning, IrradianceProbeVolume::TracerTag, entry.warning), 1U);
			}
		}
	}

	/* The block as glslang's reflection lays it out: every member where the shaders read it, from the frame's inputs. */
	TEST_F(IrradianceProbeVolumeTest, ParameterBlockIsWhatTheShadersRead)
	{
		// Stored before the volume is created, since that is when the volume reads its settings.
		this->settings().set< float >(IrradianceProbeVolume::IndirectDiffuseIntensityKey, 0.7F);
		ASSERT_TRUE(this->createSmallVolume());
		// The test writes frames 0 and 1, and frame indices end at framesInFlight() - 1; the index
		// one past the end yields null.
		ASSERT_GE(this->renderer().framesInFlight(), 2U);
		EXPECT_EQ(m_volume->descriptorSet(this->renderer().framesInFlight()), nullptr);
		EXPECT_NE(m_volume->descriptorSet(this->renderer().framesInFlight() - 1), nullptr);

		std::string log;
		// Offsets come from the compiled shader and not from the host's struct, so a member that
		// moved or was padded differently on one side shows up.
		const auto blocks = Tests::reflectBlocks(Tests::ShaderStage::Compute, IrradianceProbes::blendIrradianceComputeShader(), &log);
		ASSERT_TRUE(blocks.contains("IrradianceProbeParams")) << log;
		const auto & offsets = blocks.at("IrradianceProbeParams").offsets;

		IrradianceProbeVolume::FrameInputs inputs;
		inputs.eyePosition = {3.2F, 5.1F, -0.4F};
		inputs.ambientColor = {0.5F, 0.25F, 0.125F};
		inputs.skyLuminance = 3000.0F;
		inputs.lightCount = 7;
		inputs.skyStarMask = {0.0F, 1.0F, 0.0F, 0.01F};
		// The volume's first update, for which every probe must be reset. It goes to frame 1, and
		// frame 0 follows below, so the state carried between updates does not depend on the frame
		// index.
		ASSERT_TRUE(m_volume->updateParameters(1, inputs));

		std::vector< std::byte > bytes(IrradianceProbes::ParameterBlockBytes);
		{
			const auto * buffer = m_volume->parameterBuffer(1);
			const auto * data = buffer->mapMemory(0, bytes.size());
			ASSERT_NE(data, nullptr);
			std::memcpy(bytes.data(), data, bytes.size());
			buffer->unmapMemory(0, bytes.size());
		}

		// Reads 16 bytes, four components, at the offset the shader uses. The type cannot be
		// deduced from the arguments, hence the explicit operator() calls; an unknown name throws
		// and so fails the test.
		const auto member = [&] < typename value_t > (const char * name) {
			std::array< value_t, 4 > value{};
			std::memcpy(value.data(), bytes.data() + offsets.at(name), sizeof(value));

			return value;
		};

		/* Cell (3, 5, -1); the lowest plane floor((3 - 1) × 0.35) = 0 cells below; X/2 = 2 and Z/2 = 1 cells aside. */
		EXPECT_EQ(member.operator()< float >("originSpacing"), (std::array< float, 4 >{1.0F, 5.0F, -2.0F, 1.0F}));
		// The fourth component is the ray count.
		EXPECT_EQ(member.operator()< int32_t >("probeCounts"), (std::array< int32_t, 4 >{4, 3, 3, 64}));
		// The fourth component asks for a full reset; the first three are the scroll offsets,
		// which start at 0.
		EXPECT_EQ(member.operator()< int32_t >("scrollReset"), (std::array< int32_t, 4 >{0, 0, 0, 1}));
		// -1 stands for no plane to reset on that axis; the fourth component counts updates,
		// starting from 0.
		EXPECT_EQ(member.operator()< int32_t >("resetPlanes"), (std::array< int32_t, 4 >{-1, -1, -1, 0}));

		// The query shifts its point by the first value along the normal and by the second along
		// the view vector. The third is the share of history kept per frame, and the last the
		// largest distance stored: 1.5 cell diagonals, 1.5 × √3 ≈ 2.598 for a spacing of 1.
		const auto bias = member.operator()< float >("biasHysteresis");
		EXPECT_FLOAT_EQ(bias[0], 0.1F);
		EXPECT_FLOAT_EQ(bias[1], 0.1F);
		EXPECT_FLOAT_EQ(bias[2], 0.97F);
		EXPECT_NEAR(bias[3], 1.5F * std::sqrt(3.0F), 1e-5F);

		// The second component is the enabled flag, which makes the query answer 0 when it is
		// below 0.5; the third is the light count.
		EXPECT_EQ(member.operator()< float >("skyAmbient"), (std::array< float, 4 >{3000.0F, 1.0F, 7.0F, 1.0F}));
		EXPECT_EQ(member.operator()< float >("ambientColor"), (std::array< float, 4 >{0.5F, 0.25F, 0.125F, 0.7F}));
		EXPECT_EQ(member.operator()< float >("skyStarMask"), inputs.skyStarMask);
		EXPECT_EQ(member.operator()< uint32_t >("iblParams"), (std::array< uint32_t, 4 >{3, 0, 0, 0}));

		/* The rotation's columns: orthonormal, determinant 1, w 0. */
		const std::array< std::array< float, 4 >, 3 > columns{member.operator()< float >("rotation0"), member.operator()< float >("rotation1"), member.operator()< float >("rotation2")};

		for ( size_t i = 0; i < 3; ++i )
		{
			EXPECT_EQ(columns[i][3], 0.0F);

			for ( size_t j = 0; j < 3; ++j )
			{
				const float product = columns[i][0] * columns[j][0] + columns[i][1] * columns[j][1] + columns[i][2] * columns[j][2];
				EXPECT_NEAR(product, i == j ? 1.0F : 0.0F, 1e-5F) << i << ", " << j;
			}
		}

		const auto & a = columns[0];
		const auto & b = columns[1];
		const auto & c = columns[2];
		// Orthonormal columns could still describe a mirror, with determinant -1; this excludes
		// it.
		EXPECT_NEAR(a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) + a[2] * (b[0] * c[1] - b[1] * c[0]), 1.0F, 1e-5F);

		/* The next frame in the same cell resets nothing, counts one frame and turns the rays again. */
		ASSERT_TRUE(m_volume->updateParameters(0, inputs));
		const auto next = this->block(0);
		EXPECT_EQ(next.scrollReset, (std::array< int32_t, 4 >{0, 0, 0, 0}));
		EXPECT_EQ(next.resetPlanes, (std::array< int32_t, 4 >{-1, -1, -1, 1}));
		EXPECT_EQ(next.iblParams[0], 0U);
		// With the same rotation every frame, the blend would keep averaging the same 64
		// directions.
		EXPECT_NE(next.rotation0, columns[0]);

		/* A disabled volume keeps its resources and says so in its block. */
		this->settings().set< bool >(IrradianceProbeVolume::EnabledKey, false);
		// A second volume, because the enabled flag is read with the settings; the parameter
		// buffer is all it needs here.
		IrradianceProbeVolume disabled;
		disabled.readSettings(this->settings());
		ASSERT_TRUE(disabled.createResources(this->renderer()));
		ASSERT_TRUE(disabled.updateParameters(0, inputs));
		const auto * buffer = disabled.parameterBuffer(0);
		const auto * data = static_cast< const std::byte * >(buffer->mapMemory(0, IrradianceProbes::ParameterBlockBytes));
		ASSERT_NE(data, nullptr);
		// Starts at a value the flag cannot take, so a copy that did not happen is not mistaken
		// for 0.
		float enabled = -1.0F;
		// The flag is the second float of skyAmbient, 4 bytes in.
		std::memcpy(&enabled, data + offsets.at("skyAmbient") + 4, sizeof(enabled));
		buffer->unmapMemory(0, IrradianceProbes::ParameterBlockBytes);
		EXPECT_EQ(enabled, 0.0F);
	}

	/* The block follows the camera cell by cell: one cell scrolls and names the plane that entered, two cells reset all. */
	TEST_F(IrradianceProbeVolumeTest, BlockScrollsWithTheCamera)
	{
		this->settings().set< uint32_t >(IrradianceProbeVolume::ProbeCountXKey, 16);
		this->settings().set< float >(IrradianceProbeVolume::ProbeSpacingKey, 1.0F);
		m_volume = std::make_unique< IrradianceProbeVolume >();
		m_volume->readSettings(this->settings());
		// No descriptor sets or pipelines are made: the test runs no shader and reads only the
		// block.
		ASSERT_TRUE(m_volume->createResources(this->renderer()));

		// One camera position and the block expected for it. The steps share one volume, so each
		// depends on those before it: the return to 3.5 scrolls back to 0, and standing still
		// resets nothing.
		struct Step
		{
			float x;
			std::array< int32_t, 4 > scrollReset;
			// The slot of the plane to reset, not its place in space. Moving from cell 3 to 4
			// brings in grid column 15, stored in slot (15 + 1) mod 16 = 0; moving back brings in
			// column 0, again slot 0 with the scroll at 0.
			int32_t planeX;
			// Cell minus 8: at x = 3.5 the cell is 3 and the grid starts at -5.
			float originX;
		};

		/* X = 16: the grid starts 8 cells left of the camera. */
		const std::vector< Step > steps{
			{3.5F, {0, 0, 0, 1}, -1, -5.0F},
			{4.5F, {1, 0, 0, 0}, 0, -4.0F},
			{3.5F, {0, 0, 0, 0}, 0, -5.0F},
			{3.5F, {0, 0, 0, 0}, -1, -5.0F},
			{5.5F, {0, 0, 0, 1}, -1, -3.0F}
		};

		for ( size_t index = 0; index < steps.size(); ++index )
		{
			SCOPED_TRACE(index);
			IrradianceProbeVolume::FrameInputs inputs;
			// Y and Z stay in the same cell, so scrolling can come from X alone.
			inputs.eyePosition = {steps[index].x, 0.5F, 0.5F};
			ASSERT_TRUE(m_volume->updateParameters(0, inputs));

			const auto block = this->block(0);
			EXPECT_EQ(block.scrollReset, steps[index].scrollReset);
			EXPECT_EQ(block.resetPlanes[0], steps[index].planeX);
			EXPECT_EQ(block.resetPlanes[1], -1);
			EXPECT_FLOAT_EQ(block.originSpacing[0], steps[index].originX);
			/* Y = 8 with the camera at 0.35: the lowest plane lies 2 cells below. */
			EXPECT_FLOAT_EQ(block.originSpacing[1], -2.0F);
		}
	}

	/* A constant radiance L gives 0.0625·L at once on a reset frame, then the texels move 3 % per frame towards a new input. */
	TEST_F(IrradianceProbeVolumeTest, IrradianceBlendTakesAResetFrameAtOnceThenMovesWithTheHysteresis)
	{
		ASSERT_TRUE(this->createSmallVolume());

		// The channels differ and move in different directions, so swapped channels or a blend
		// with swapped weights would not pass.
		const Vec3 first{2.0F, 4.0F, 8.0F};
		const Vec3 second{6.0F, 0.0F, 2.0F};
		const Vec3 eye{0.5F, 0.5F, 0.5F};

		const auto expectEverywhere = [this] (const std::function< float (size_t) > & expected, const char * when) {
			SCOPED_TRACE(when);
			const auto atlas = this->irradiance();
			size_t failures = 0;

			forEachInterior(IrradianceProbes::IrradianceTexels, [&] (uint32_t, uint32_t, uint32_t, uint32_t x, uint32_t y, uint32_t layer) {
				// The checks stop after five failures, as one wrong blend would otherwise report
				// thousands of texels.
				for ( uint32_t c = 0; c < 3 && failures < 5; ++c )
				{
					const auto result = nearHalf(atlas.value(x, y, layer, c), expected(c));
					failures += result ? 0 : 1;
					EXPECT_TRUE(result) << "texel (" << x << ", " << y << ", " << layer << "), channel " << c;
				}

				EXPECT_EQ(atlas.value(x, y, layer, 3), 1.0F);
			});
		};

		this->runFrame(0, eye, constantRays(first, 2.0F));
		expectEverywhere([&] (size_t c) { return CacheScale * first[c]; }, "reset frame");

		// The eye has not moved, so nothing is reset. The frame index changes but the history does
		// not: it lives in the atlases, which both frames share.
		this->runFrame(1, eye, constantRays(second, 2.0F));
		// For red: 0.03 × 6 + 0.97 × 2 = 2.12, stored as 0.1325.
		expectEverywhere([&] (size_t c) { return CacheScale * (0.03F * second[c] + 0.97F * first[c]); }, "one frame later");

		this->runFrame(0, eye, constantRays(second, 2.0F));
		this->runFrame(1, eye, constantRays(second, 2.0F));
		// Three blends leave 0.97³ ≈ 0.9127 of the first difference: red is 6 - 4 × 0.9127 ≈
		// 2.349, stored as about 0.1468.
		expectEverywhere([&] (size_t c) { return CacheScale * (second[c] + (first[c] - second[c]) * std::pow(0.97F, 3.0F)); }, "three frames later");
	}

	/* Back faces bring no light but their shortened distances; sky alone fills the moments with the largest distance. */
	TEST_F(IrradianceProbeVolumeTest, BackFacesAndSkyFillTheDistanceMoments)
	{
		ASSERT_TRUE(this->createSmallVolume());
		const Vec3 eye{0.5F, 0.5F, 0.5F};
		// The limit distances are clamped to before they are averaged, about 2.598 for the
		// one-metre spacing.
		const float largest = 1.5F * std::sqrt(3.0F);

		/* Back-face hits of varying lengths (some beyond the largest distance), with radiance that must be ignored. */
		const auto backFaceDistance = [] (uint32_t probe, uint32_t ray) { return -(0.25F + 0.75F * static_cast< float >((ray * 7 + probe) % 8)); };
		// A negative distance marks a back face. The lengths go from 0.25 to 5.5 in steps of 0.75,
		// so 2.5 passes untouched while 3.25 and longer are clamped. Ray 1 of probe 0 gets (7 + 0)
		// mod 8 = 7, hence -5.5.
		this->runFrame(0, eye, [&] (uint32_t probe, uint32_t ray, const Vec3 &) { return std::array< float, 4 >{5.0F, 5.0F, 5.0F, backFaceDistance(probe, ray)}; });

		// The same directions the frame's rays were made with, which holds as long as frame 0's
		// block is not written again.
		const auto directions = rayDirections(this->block(0));
		const auto irradiance = this->irradiance();
		const auto moments = this->distances();
		size_t failures = 0;

		forEachInterior(IrradianceProbes::IrradianceTexels, [&] (uint32_t, uint32_t, uint32_t, uint32_t x, uint32_t y, uint32_t layer) {
			for ( uint32_t c = 0; c < 3; ++c )
			{
				EXPECT_EQ(irradiance.value(x, y, layer, c), 0.0F);
			}
		});

		forEachInterior(IrradianceProbes::DistanceTexels, [&] (uint32_t probe, uint32_t tx, uint32_t ty, uint32_t x, uint32_t y, uint32_t layer) {
			// Centre of the texel on the 16-texel map, scaled to [-1, 1]: texel 0 gives -0.9375
			// and texel 15 gives 0.9375.
			const auto texel = octDecode((static_cast< float >(tx) + 0.5F) / 8.0F - 1.0F, (static_cast< float >(ty) + 0.5F) / 8.0F - 1.0F);
			double sum = 0.0;
			double squares = 0.0;
			double weights = 0.0;

			for ( uint32_t ray = 0; ray < Rays; ++ray )
			{
				// The high power makes a narrow lobe, so a texel answers almost entirely to the
				// rays closest to it: a cosine of 0.9 already weighs just 0.005. Rays pointing
				// away weigh 0.
				const double weight = std::pow(std::max(0.0F, dot(texel, directions[ray])), 50.0F);
				// The clamp comes before squaring, so both moments describe the same limited
				// distances.
				const double d = std::min(std::abs(backFaceDistance(probe, ray)), largest);
				sum += d * weight;
				squares += d * d * weight;
				weights += weight;
			}

			// When no ray comes close enough to weigh anything, the texel takes the largest
			// distance instead of dividing by almost nothing.
			const bool weighed = weights > 1e-6;
			const auto mean = nearHalf(moments.value(x, y, layer, 0), static_cast< float >(weighed ? sum / weights : largest));
			const auto square = nearHalf(moments.value(x, y, layer, 1), static_cast< float >(weighed ? squares / weights : largest * largest));

			if ( failures < 5 && (!mean || !square) )
			{
				++failures;
				ADD_FAILURE() << "probe " << probe << ", texel (" << tx << ", " << ty << "): " << mean.message() << " / " << square.message();
			}
		});

		/* Sky only, on a reset: the sky distance clamped to the largest, and its square. */
		this->runFrame(1, {10.5F, 0.5F, 0.5F}, constantRays({1.0F, 1.0F, 1.0F}, 10000.0F));
		// The eye jumped ten cells, so no history is mixed in. The distance of 10,000 is cut to
		// about 2.598 and its square is 6.75; squared without the clamp, it would not fit in a
		// half float.
		const auto sky = this->distances();

		forEachInterior(IrradianceProbes::DistanceTexels, [&] (uint32_t, uint32_t, uint32_t, uint32_t x, uint32_t y, uint32_t layer) {
			EXPECT_TRUE(nearHalf(sky.value(x, y, layer, 0), largest));
			EXPECT_TRUE(nearHalf(sky.value(x, y, layer, 1), largest * largest));
		});
	}

	/* A sample that cannot be stored leaves the history as it was, texel for texel; on a reset frame it gives 0. */
	TEST_F(IrradianceProbeVolumeTest, NonFiniteSamplesKeepTheHistory)
	{
		ASSERT_TRUE(this->createSmallVolume());
		const Vec3 eye{0.5F, 0.5F, 0.5F};
		// The starting light varies with direction and probe, so a texel overwritten by its
		// neighbour's value would be noticed.
		this->runFrame(0, eye, [] (uint32_t probe, uint32_t, const Vec3 & d) { return std::array< float, 4 >{1.0F + d[0], 1.0F + static_cast< float >(probe) * 0.1F, 2.0F, 1.0F}; });
		const auto history = this->irradiance();

		struct Case
		{
			const char * what;
			// Stored in green on every ray. The last case is finite, but 2,000,000 × 0.0625 =
			// 125,000 lies beyond the largest half float, 65,504.
			float value;
		};

		/* Green carries the bad value on every ray: no texel's result can be stored. */
		const std::vector< Case > cases{
			{"NaN", std::numeric_limits< float >::quiet_NaN()}, {"infinity", std::numeric_limits< float >::infinity()},
			{"negative", -1.0F}, {"beyond a half float once scaled", 2.0e6F}
		};

		for ( const auto & entry : cases )
		{
			SCOPED_TRACE(entry.what);
			// The eye stays where it was, so this is a blend and not a reset. Since each case must
			// leave the atlas as it was, one saved history serves them all.
			this->runFrame(1, eye, [&entry] (uint32_t, uint32_t, const Vec3 &) { return std::array< float, 4 >{1.0F, entry.value, 1.0F, 1.0F}; });
			const auto atlas = this->irradiance();
			size_t changed = 0;

			forEachInterior(IrradianceProbes::IrradianceTexels, [&] (uint32_t, uint32_t, uint32_t, uint32_t x, uint32_t y, uint32_t layer) {
				for ( uint32_t c = 0; c < 4; ++c )
				{
					// Bits are compared instead of values, so the slightest change counts, and
					// alpha is included.
					changed += atlas.half(x, y, layer, c) != history.half(x, y, layer, c) ? 1 : 0;
				}
			});

			EXPECT_EQ(changed, 0U);
		}

		/* A reset (a jump of ten cells) has no history to keep: the texels take 0. */
		this->runFrame(0, {10.5F, 0.5F, 0.5F}, constantRays({1.0F, std::numeric_limits< float >::quiet_NaN(), 1.0F}, 1.0F));
		const auto reset = this->irradiance();

		forEachInterior(IrradianceProbes::IrradianceTexels, [&] (uint32_t, uint32_t, uint32_t, uint32_t x, uint32_t y, uint32_t layer) {
			for ( uint32_t c = 0; c < 3; ++c )
			{
				// Red and blue came with valid light and still read 0: the texel is refused as a
				// whole, not channel by channel.
				EXPECT_EQ(reset.value(x, y, layer, c), 0.0F);
			}
		});
	}

	/* Every border texel is the interior texel the three mirror rules name, in both atlases, bit for bit. */
	TEST_F(IrradianceProbeVolumeTest, BordersMirrorTheirInteriorTexels)
	{
		ASSERT_TRUE(this->createSmallVolume());
		// Light and distance vary across the map and from probe to probe, so that copying the
		// wrong texel gives a different value.
		this->runFrame(0, {0.5F, 0.5F, 0.5F}, [] (uint32_t probe, uint32_t ray, const Vec3 & d) {
			return std::array< float, 4 >{1.0F + 3.0F * std::max(0.0F, d[0]), 2.0F + d[1] + 0.1F * static_cast< float >(probe), 1.0F + d[2] * d[2], 0.5F + static_cast< float >(ray % 5) * 0.3F};
		});

		struct Case
		{
			const char * what;
			Atlas atlas;
			uint32_t texels;
		};

		const std::vector< Case > cases{{"irradiance", this->irradiance(), IrradianceProbes::IrradianceTexels}, {"distance", this->distances(), IrradianceProbes::DistanceTexels}};

		for ( const auto & entry : cases )
		{
			SCOPED_TRACE(entry.what);
			const uint32_t n = entry.texels;
			// The tile with its border: 10 texels for irradiance, 18 for distance.
			const uint32_t full = n + 2;
			size_t mismatches = 0;
			size_t distinct = 0;

			for ( uint32_t probe = 0; probe < Probes; ++probe )
			{
				const auto slot = slotOf(probe);
				const uint32_t left = slot[0] * full;
				const uint32_t top = slot[2] * full;

				for ( uint32_t y = 0; y < full; ++y )
				{
					for ( uint32_t x = 0; x < full; ++x )
					{
						const bool column = x == 0 || x == full - 1;
						const bool row = y == 0 || y == full - 1;

						if ( !column && !row )
						{
							continue;
						}

						// Source texel in tile coordinates, where the interior runs from 1 to n.
						// Crossing an edge of the octahedral map re-enters at the mirrored place
						// on the same edge, which lets bilinear filtering run smoothly over the
						// border.
						uint32_t sx;
						uint32_t sy;

						if ( column && row )
						{
							// Corners take the diagonally opposite interior corner: with n = 8,
							// (0, 0) comes from (8, 8) and (9, 0) from (1, 8).
							sx = x == 0 ? n : 1;
							sy = y == 0 ? n : 1;
						}
						else if ( row )
						{
							// The top and bottom borders take the nearest interior row, reversed
							// along x: with n = 8, (3, 0) comes from (6, 1).
							sx = full - 1 - x;
							sy = y == 0 ? 1 : n;
						}
						else
						{
							// The side borders do the same with the nearest column, reversed along
							// y: (0, 3) comes from (1, 6).
							sx = x == 0 ? 1 : n;
							sy = full - 1 - y;
						}

						for ( uint32_t c = 0; c < entry.atlas.channels; ++c )
						{
							const auto got = entry.atlas.half(left + x, top + y, slot[1], c);
							const auto expected = entry.atlas.half(left + sx, top + sy, slot[1], c);
							mismatches += got != expected ? 1 : 0;
							/* The mirror must differ from a plain clamp somewhere, or the check proves nothing. */
							distinct += expected != entry.atlas.half(left + std::clamp(x, 1U, n), top + std::clamp(y, 1U, n), slot[1], c) ? 1 : 0;
						}
					}
				}
			}

			EXPECT_EQ(mismatches, 0U);
			EXPECT_GT(distinct, 0U);
		}
	}

	/* A one-cell move resets only the plane of probes that entered; the others keep blending their history. */
	TEST_F(IrradianceProbeVolumeTest, OneCellMoveResetsOnlyTheEnteringPlane)
	{
		ASSERT_TRUE(this->createSmallVolume());
		const Vec3 first{4.0F, 4.0F, 4.0F};
		const Vec3 second{8.0F, 0.0F, 2.0F};

		this->runFrame(0, {3.5F, 0.5F, 0.5F}, constantRays(first, 1.0F));
		// The eye goes from cell 3 to cell 4, the largest move that scrolls the grid without a
		// full reset.
		this->runFrame(1, {4.5F, 0.5F, 0.5F}, constantRays(second, 1.0F));

		const auto block = this->block(1);
		// Asserted, because the expectations below make sense only if the block really asked for
		// slot plane 0 and nothing else.
		ASSERT_EQ(block.scrollReset, (std::array< int32_t, 4 >{1, 0, 0, 0}));
		ASSERT_EQ(block.resetPlanes[0], 0);

		const auto atlas = this->irradiance();
		size_t failures = 0;

		forEachInterior(IrradianceProbes::IrradianceTexels, [&] (uint32_t probe, uint32_t, uint32_t, uint32_t x, uint32_t y, uint32_t layer) {
			// Membership goes by slot: the probes that entered at the far side of the grid occupy
			// slot 0 along X.
			const bool entered = slotOf(probe)[0] == 0;

			for ( uint32_t c = 0; c < 3 && failures < 5; ++c )
			{
				// Red is 0.0625 × 8 = 0.5 in the plane that entered and 0.0625 × (0.24 + 3.88) =
				// 0.2575 elsewhere, far enough apart to tell a reset from a blend.
				const float expected = CacheScale * (entered ? second[c] : 0.03F * second[c] + 0.97F * first[c]);
				const auto result = nearHalf(atlas.value(x, y, layer, c), expected);
				failures += result ? 0 : 1;
				EXPECT_TRUE(result) << "probe " << probe << (entered ? " (entered)" : "") << ", channel " << c;
			}
		});
	}

	/* A frame whose block cannot be mapped is not seen by the shaders: the next written frame resets every probe. */
	TEST_F(IrradianceProbeVolumeTest, FailedMapResetsEveryProbeAtTheNextWrittenFrame)
	{
		ASSERT_TRUE(this->createSmallVolume());
		const Vec3 first{4.0F, 4.0F, 4.0F};
		const Vec3 second{8.0F, 0.0F, 2.0F};
		this->runFrame(0, {3.5F, 0.5F, 0.5F}, constantRays(first, 1.0F));

		/* Frame 1's buffer is gone: the camera moves a cell on the host, the shaders never hear of it. */
		m_volume->parameterBuffer(1)->destroyFromHardware();
		{
			const Tests::TraceCapture trace;
			IrradianceProbeVolume::FrameInputs inputs;
			inputs.eyePosition = {4.5F, 0.5F, 0.5F};
			// The update must report the failure, so that the caller knows this frame has no valid
			// block.
			EXPECT_FALSE(m_volume->updateParameters(1, inputs));
			EXPECT_EQ(trace.count(Base::Severity::Error, IrradianceProbeVolume::TracerTag, "Unable to map the parameters buffer of frame 1 !"), 1U);
		}

		this->runFrame(0, {4.5F, 0.5F, 0.5F}, constantRays(second, 1.0F));
		const auto block = this->block(0);
		// Seen from the failed update the camera has not moved, and seen from the last written
		// block it moved one cell. Neither answer is given: everything is reset and the scroll
		// returns to 0.
		EXPECT_EQ(block.scrollReset, (std::array< int32_t, 4 >{0, 0, 0, 1}));
		// The count is 2, so the failed update was counted as well: 0 for the first frame, 1 for
		// the failed one.
		EXPECT_EQ(block.resetPlanes, (std::array< int32_t, 4 >{-1, -1, -1, 2}));

		const auto atlas = this->irradiance();
		size_t failures = 0;

		forEachInterior(IrradianceProbes::IrradianceTexels, [&] (uint32_t probe, uint32_t, uint32_t, uint32_t x, uint32_t y, uint32_t layer) {
			for ( uint32_t c = 0; c < 3 && failures < 5; ++c )
			{
				// No trace of the first radiance may remain, not even in the planes a one-cell
				// scroll would have kept.
				const auto result = nearHalf(atlas.value(x, y, layer, c), CacheScale * second[c]);
				failures += result ? 0 : 1;
				EXPECT_TRUE(result) << "probe " << probe << ", channel " << c;
			}
		});

		/* Written again, the frame after goes back to blending. */
		IrradianceProbeVolume::FrameInputs inputs;
		inputs.eyePosition = {4.5F, 0.5F, 0.5F};
		ASSERT_TRUE(m_volume->updateParameters(0, inputs));
		EXPECT_EQ(this->block(0).scrollReset[3], 0);
	}
}

namespace Ovl::Graphics
{
	namespace
	{
		// One question to the volume: the point, its unit normal and a unit view vector. The
		// compute program reads the same three, in this order, as consecutive vec4s.
		struct Query
		{
			Vec3 position;
			Vec3 normal;
			Vec3 view;
		};

		/* What the CPU query found besides its answer: whether some corner was partly hidden by its distance moments. */
		struct ReferenceAnswer
		{
			// Stays 0 when the volume is disabled or the point lies outside it.
			Vec3 irradiance{0.0F, 0.0F, 0.0F};
			// Set once a corner's visibility falls under one half; it is used to check that the
			// test reaches such points and has no part in the answer.
			bool occluded{false};
		};

		// Gives u, v and the layer for a direction in a probe's tile. With 8 texels, slot (1, 1,
		// 1) and direction (0, 0, 1) meet at texel position 11 + 4 = 15, so u = 15 / 40 and v = 15
		// / 30 on layer 1. Directions at the map's edge filter into the border texels.
		std::array< float, 3 >
		atlasUV (const Block & block, const std::array< int32_t, 3 > & slot, const Vec3 & direction, int32_t texels) noexcept
		{
			const auto p = octEncode(direction);
			const float tx = static_cast< float >(slot[0] * (texels + 2) + 1) + (p[0] * 0.5F + 0.5F) * static_cast< float >(texels);
			const float ty = static_cast< float >(slot[2] * (texels + 2) + 1) + (p[1] * 0.5F + 0.5F) * static_cast< float >(texels);

			return {tx / static_cast< float >(block.probeCounts[0] * (texels + 2)), ty / static_cast< float >(block.probeCounts[2] * (texels + 2)), static_cast< float >(slot[1])};
		}

		/* probeIrradiance written again from its definition, sampling the read-back atlases bilinearly. */
		ReferenceAnswer
		referenceIrradiance (const Block & block, const Atlas & irradiance, const Atlas & distances, const Query & query)
		{
			ReferenceAnswer answer;

			if ( block.skyAmbient[1] < 0.5F )
			{
				return answer;
			}

			const float spacing = block.originSpacing[3];
			float volumeWeight = 1.0F;

			for ( size_t axis = 0; axis < 3; ++axis )
			{
				const float extent = static_cast< float >(block.probeCounts[axis] - 1) * spacing;
				const float local = query.position[axis] - block.originSpacing[axis];
				// Fades from 0 on a face to 1 one spacing inside it, multiplied over the axes; 0.4
				// m from a single face gives 0.4. Outside, the distance is negative and clamps to
				// 0. The point is taken here without its bias.
				volumeWeight *= std::clamp(std::min(local, extent - local) / spacing, 0.0F, 1.0F);
			}

			if ( volumeWeight <= 0.0F )
			{
				return answer;
			}

			Vec3 biased{};
			std::array< int32_t, 3 > base{};
			Vec3 alpha{};

			for ( size_t axis = 0; axis < 3; ++axis )
			{
				biased[axis] = query.position[axis] + query.normal[axis] * block.biasHysteresis[0] + query.view[axis] * block.biasHysteresis[1];
				const float grid = (biased[axis] - block.originSpacing[axis]) / spacing;
				// Stops at the second-to-last probe so that the corner one further along still
				// exists. With 4 probes, a grid position of 2.7 gives base 2 and alpha 0.7.
				base[axis] = std::clamp(static_cast< int32_t >(std::floor(grid)), 0, block.probeCounts[axis] - 2);
				alpha[axis] = std::clamp(grid - static_cast< float >(base[axis]), 0.0F, 1.0F);
			}

			Vec3 sum{0.0F, 0.0F, 0.0F};
			float weightSum = 0.0F;

			for ( int32_t corner = 0; corner < 8; ++corner )
			{
				std::array< int32_t, 3 > slot{};
				Vec3 probe{};
				float weight = 1.0F;

				for ( size_t axis = 0; axis < 3; ++axis )
				{
					// Each bit of the corner number picks the near or far probe on one axis:
					// corner 5, binary 101, is far in X, near in Y and far in Z.
					const int32_t offset = (corner >> axis) & 1;
					const int32_t grid = base[axis] + offset;
					// Storage wraps around while space does not: with a scroll of 1 and 4 probes,
					// grid column 3 lives in slot 0. The position below therefore uses the grid
					// index and not the slot.
					slot[axis] = (grid + block.scrollReset[axis]) % block.probeCounts[axis];
					probe[axis] = block.originSpacing[axis] + static_cast< float >(grid) * spacing;
					weight *= offset != 0 ? alpha[axis] : 1.0F - alpha[axis];
				}

				const auto towards = normalized({probe[0] - query.position[0], probe[1] - query.position[1], probe[2] - query.position[2]});
				const float wrap = (dot(towards, query.normal) + 1.0F) * 0.5F;
				// Probes in front of the surface weigh up to 1.2 and those behind it fall to 0.2,
				// not to 0, so that a point with few probes in front still gets light.
				weight *= wrap * wrap + 0.2F;

				// Measured from the probe outwards, because the moments are stored by direction as
				// the probe sees it, and to the biased point, which keeps a surface from hiding
				// itself.
				const Vec3 probeToPoint{biased[0] - probe[0], biased[1] - probe[1], biased[2] - probe[2]};
				const float distance = std::sqrt(dot(probeToPoint, probeToPoint));
				const float scale = 1.0F / std::max(distance, 1e-6F);
				const auto uv = atlasUV(block, slot, {probeToPoint[0] * scale, probeToPoint[1] * scale, probeToPoint[2] * scale}, 16);
				const auto moments = distances.sample(uv[0], uv[1], static_cast< uint32_t >(uv[2]));
				float visibility = 1.0F;

				// Chebyshev's bound on how likely the probe sees that far, cubed to sharpen it.
				// With moments 1.0 and 1.04 and a distance of 1.4, the variance is 0.04, v = 0.04
				// / (0.04 + 0.16) = 0.2 and the visibility 0.008. Up to the mean distance, the
				// probe counts as fully visible.
				if ( distance > moments[0] )
				{
					const float variance = std::abs(moments[0] * moments[0] - moments[1]);
					const float delta = distance - moments[0];
					const float v = variance / (variance + delta * delta);
					visibility = std::max(v * v * v, 0.0F);
					answer.occluded = answer.occluded || visibility < 0.5F;
				}

				// The floors keep the sum of weights above 0 even when all eight probes are
				// hidden.
				weight *= std::max(0.05F, visibility);
				weight = std::max(weight, 1e-6F);

				if ( weight < 0.2F )
				{
					// Small weights are pushed down further without a jump: 0.2 would stay 0.2,
					// while 0.1 becomes 0.025.
					weight = weight * weight * weight / 0.04F;
				}

				// Irradiance is looked up along the surface normal, unlike the moments, which use
				// the direction from the probe to the point.
				const auto normalUV = atlasUV(block, slot, query.normal, 8);
				const auto texel = irradiance.sample(normalUV[0], normalUV[1], static_cast< uint32_t >(normalUV[2]));

				for ( size_t c = 0; c < 3; ++c )
				{
					sum[c] += texel[c] * weight;
				}

				weightSum += weight;
			}

			for ( size_t c = 0; c < 3; ++c )
			{
				// The weighted mean, faded towards the volume's faces and brought back from the
				// stored scale.
				answer.irradiance[c] = weightSum > 0.0F ? sum[c] / weightSum * volumeWeight / CacheScale : 0.0F;
			}

			return answer;
		}

		Vec3
		randomDirection (std::mt19937 & random)
		{
			// Three independent normal components give a direction with no preferred axis. The
			// braces fix the order in which they are drawn, so a seed gives the same sequence on
			// each run.
			std::normal_distribution< float > normal{0.0F, 1.0F};

			return normalized({normal(random), normal(random), normal(random)});
		}

		// Needs the probe block's source in front of it for probeIrradiance(). The bounds check is
		// there because whole groups of 64 are dispatched, so the last group has invocations
		// without a query.
		constexpr auto QueryProgramBody{R"(
layout(std430, set = 1, binding = 0) readonly buffer Queries { vec4 values[]; } queries;
layout(std430, set = 1, binding = 1) writeonly buffer Answers { vec4 values[]; } answers;

void main ()
{
	const uint index = gl_GlobalInvocationID.x;

	if ( index >= uint(answers.values.length()) )
	{
		return;
	}

	answers.values[index] = vec4(probeIrradiance(queries.values[index * 3u].xyz, queries.values[index * 3u + 1u].xyz, queries.values[index * 3u + 2u].xyz), 0.0);
}
)"};
	}

	/* probeIrradiance in a compute program at 1,000 random points equals the CPU query on the read-back atlases within 1 %;
	 * on the volume's boundary it answers 0. */
	TEST_F(IrradianceProbeVolumeTest, QueryMatchesTheCPUReference)
	{
		using namespace Vulkan;

		ASSERT_TRUE(this->createSmallVolume());

		/* Direction- and probe-dependent light, and hits close enough for the moments to hide some probes. */
		const RaySource source = [] (uint32_t probe, uint32_t ray, const Vec3 & d) {
			// The probe index enters the light and the distances, so reading from the wrong slot
			// changes the answer.
			const float p = static_cast< float >(probe);

			return std::array< float, 4 >{1.0F + 4.0F * std::max(0.0F, d[0]) + 0.2F * p, 2.0F + 2.0F * d[1], 0.5F + 0.1F * p * std::max(0.0F, d[2]),
				0.3F + 0.2F * static_cast< float >((ray * 5 + probe * 3) % 9)};
		};

		/* The grid from (-2, 0, -1) to (1, 2, 1), scrolled one cell along X on the second frame. */
		this->runFrame(1, {0.5F, 0.5F, 0.5F}, source);
		// Moving one cell gives a scroll of 1, without which slots and grid positions would
		// coincide and the wrap-around would go untested.
		this->runFrame(0, {1.5F, 0.5F, 0.5F}, source);

		const auto block = this->block(0);
		ASSERT_EQ(block.scrollReset[0], 1);
		// Read after the second frame, so the atlases and the block of frame 0 belong together.
		const auto irradiance = this->irradiance();
		const auto distances = this->distances();

		/* 1,000 random points over the volume and a little beyond it, then points on each of its faces. */
		const Vec3 origin{block.originSpacing[0], block.originSpacing[1], block.originSpacing[2]};
		// Probe count minus one along each axis, times the spacing of 1.
		const Vec3 extent{3.0F, 2.0F, 2.0F};
		// A fixed seed keeps the points the same from run to run with a given standard library.
		std::mt19937 random{7};
		std::vector< Query > queries;

		for ( size_t index = 0; index < 1000; ++index )
		{
			Vec3 position{};

			for ( size_t axis = 0; axis < 3; ++axis )
			{
				position[axis] = origin[axis] + std::uniform_real_distribution< float >{-0.1F, extent[axis] + 0.1F}(random);
			}

			queries.push_back({position, randomDirection(random), randomDirection(random)});
		}

		// Queries from here on lie on a face, where the fade weight is exactly 0.
		const size_t boundaryStart = queries.size();

		for ( size_t axis = 0; axis < 3; ++axis )
		{
			for ( const float side : {0.0F, 1.0F} )
			{
				// The two other coordinates stay well inside, so a zero answer can come only from
				// the axis placed on its face.
				Vec3 position{origin[0] + 1.3F, origin[1] + 0.9F, origin[2] + 1.1F};
				position[axis] = origin[axis] + side * extent[axis];
				queries.push_back({position, randomDirection(random), randomDirection(random)});
			}
		}

		/* The program: the volume's set 0, the queries and answers on set 1. */
		std::string log;
		// The order matters: the version line must come first, and the probe block has to be
		// declared before the body calls into it.
		const auto source460 = "#version 460\nlayout(local_size_x = 64) in;\n" + IrradianceProbes::probeBlockGLSL(0) + QueryProgramBody;
		const auto words = Tests::compileGLSL(Tests::ShaderStage::Compute, source460, &log);
		ASSERT_TRUE(words.has_value()) << log;

		ShaderModule module{m_device, VK_SHADER_STAGE_COMPUTE_BIT, *words};
		auto setLayout = std::make_shared< DescriptorSetLayout >(m_device, "ProbeQueries");
		ASSERT_TRUE(setLayout->declare({0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr}));
		ASSERT_TRUE(setLayout->declare({1, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr}));
		ASSERT_TRUE(module.createOnHardware());
		ASSERT_TRUE(setLayout->createOnHardware());

		// The position in the list is the set number: the volume's layout is set 0, as passed to
		// probeBlockGLSL(), and the queries are set 1.
		auto layout = std::make_shared< PipelineLayout >(m_device, "ProbeQueries", PipelineLayout::SetLayouts{m_volume->descriptorSetLayout(), setLayout}, PipelineLayout::PushConstantRanges{});
		ASSERT_TRUE(layout->createOnHardware());
		ComputePipeline pipeline{m_device, layout};
		ASSERT_TRUE(pipeline.setShaderModule(module));
		ASSERT_TRUE(pipeline.createOnHardware());

		std::vector< float > input;

		for ( const auto & query : queries )
		{
			for ( const auto * vector : {&query.position, &query.normal, &query.view} )
			{
				// Padded to four floats, matching the 16-byte stride of a vec4 array in std430.
				input.insert(input.end(), {(*vector)[0], (*vector)[1], (*vector)[2], 0.0F});
			}
		}

		Buffer queryBuffer{m_device, 0, input.size() * sizeof(float), VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, true};
		Buffer answerBuffer{m_device, 0, queries.size() * 16, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, true};
		// Requested before the buffer is created, as the answers are mapped and read by the CPU at
		// the end.
		answerBuffer.setHostReadable(true);
		ASSERT_TRUE(queryBuffer.createOnHardware());
		ASSERT_TRUE(queryBuffer.writeData(input));
		ASSERT_TRUE(answerBuffer.createOnHardware());

		auto pool = std::make_shared< DescriptorPool >(m_device, std::vector< VkDescriptorPoolSize >{{VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 2}}, 1);
		ASSERT_TRUE(pool->createOnHardware());
		DescriptorSet set{pool, setLayout};
		ASSERT_TRUE(set.create());
		ASSERT_TRUE(set.writeStorageBuffer(0, {queryBuffer.handle(), 0, VK_WHOLE_SIZE}));
		ASSERT_TRUE(set.writeStorageBuffer(1, {answerBuffer.handle(), 0, VK_WHOLE_SIZE}));

		ASSERT_TRUE(this->submit([&] (const CommandBuffer & commandBuffer) {
			commandBuffer.bind(pipeline);
			// Set 0 of frame 0, the frame updated last; frame 1's block still describes the grid
			// before it scrolled.
			commandBuffer.bind(*m_volume->descriptorSet(0), *layout, VK_PIPELINE_BIND_POINT_COMPUTE, 0);
			commandBuffer.bind(set, *layout, VK_PIPELINE_BIND_POINT_COMPUTE, 1);
			// Rounded up to whole groups: 1,006 queries need 16 groups, which is 1,024
			// invocations.
			commandBuffer.dispatch(static_cast< uint32_t >((queries.size() + 63) / 64), 1, 1);
			// Waiting for the queue does not by itself make shader writes visible to the host;
			// this barrier does.
			commandBuffer.pipelineBarrier(Sync::BufferMemoryBarrier{answerBuffer.handle(), VK_ACCESS_SHADER_WRITE_BIT, VK_ACCESS_HOST_READ_BIT}, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_PIPELINE_STAGE_HOST_BIT);
		}));

		std::vector< float > answers(queries.size() * 4);
		const auto * data = answerBuffer.mapMemory(0, answerBuffer.bytes());
		ASSERT_NE(data, nullptr);
		std::memcpy(answers.data(), data, answers.size() * sizeof(float));
		answerBuffer.unmapMemory(0, answerBuffer.bytes());

		size_t failures = 0;
		size_t lit = 0;
		size_t occluded = 0;

		for ( size_t index = 0; index < queries.size(); ++index )
		{
			const auto reference = referenceIrradiance(block, irradiance, distances, queries[index]);
			// The tolerance follows the brightest channel, so a channel close to 0 is not held to
			// one percent of almost nothing.
			const float largest = std::max({std::abs(reference.irradiance[0]), std::abs(reference.irradiance[1]), std::abs(reference.irradiance[2])});
			lit += largest > 0.0F ? 1 : 0;
			occluded += reference.occluded ? 1 : 0;

			for ( size_t c = 0; c < 3; ++c )
			{
				// Answers are vec4s, so the fourth float of each is skipped. Past this line each
				// mismatch is counted, but only the first five are reported.
				const float got = answers[index * 4 + c];

				if ( index >= boundaryStart )
				{
					EXPECT_EQ(got, 0.0F) << "boundary point " << index - boundaryStart;
				}
				else if ( std::abs(got - reference.irradiance[c]) > 0.01F * largest + 1e-6F && failures++ < 5 )
				{
					ADD_FAILURE() << "point " << index << ", channel " << c << ": " << got << " instead of " << reference.irradiance[c];
				}
			}
		}

		EXPECT_EQ(failures, 0U);
		/* The fixture reaches the cases that matter: most points lit, some behind their probes' moments. */
		EXPECT_GT(lit, 600U);
		// Without such points, the visibility part of the query could be wrong and the comparison
		// would still pass.
		EXPECT_GT(occluded, 50U);
	}
}
