/*
 * Checks the overflow census by planting known values in images and comparing what it reports with
 * counts worked out by hand. A frame follows a fixed order: prepareFrame takes over the armed flag
 * and drops the targets noted before, noteRadianceTargets may add images, recordBatch records the
 * counting for one frame slot, and harvest reads that slot once the command buffer has run. The
 * harvest feeds the last report, the window over several frames and the self-test verdict, which
 * the tests read through snapshot. The value tests at the top need no device; the others share a
 * fixture that owns the input images, drawn targets and probe atlases, and waits for the device
 * before it releases them.
 */
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Graphics/IntermediateRenderTarget.hpp"
#include "Graphics/OverflowCensus.hpp"
#include "Graphics/PostProcessEffect.hpp"
#include "Graphics/Renderer.hpp"
#include "Support/EffectDrawing.hpp"
#include "Support/ImageReadback.hpp"
#include "Support/TraceCapture.hpp"
#include "Tessaline/ShaderManager.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/GraphicsPipeline.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/ImageView.hpp"
#include "Vulkan/LayoutManager.hpp"
#include "Vulkan/PhysicalDevice.hpp"
#include "Vulkan/PipelineLayout.hpp"
#include "Vulkan/Sync/ImageMemoryBarrier.hpp"

/*
 * The overflow census on lavapipe: NaN, infinite and ceiling texels and a peak planted in RGBA16F images (uploaded by
 * the fixture, or drawn into intermediate targets by a fullscreen pass) are counted exactly, channel by channel; the
 * self-test verdict over the known image; the window over several frames and its reset; the probe atlas's tile
 * interiors and an atlas whose count cannot be trusted; the channel limits and their warnings; the frame slots and
 * their stale read-backs. Every expected count is written out from the planted values.
 */

namespace Ovl::Graphics
{
	namespace
	{
		using namespace std::chrono_literals;
		using Base::Severity;
		using Tests::Offscreen::EffectInputImages;
		using Tests::Offscreen::FloatImage;
		using CensusView = IrradianceProbeVolume::CensusView;

		constexpr uint32_t Width{20};
		constexpr uint32_t Height{18};
		// 20 × 18 gives 360 texels, the number that a fully counted image must show as both
		// expected and tested.
		constexpr uint32_t Texels{Width * Height};
		constexpr auto Tag{OverflowCensus::TracerTag};
		constexpr auto HalfFloat{VK_FORMAT_R16G16B16A16_SFLOAT};
		constexpr float NaN{std::numeric_limits< float >::quiet_NaN()};
		constexpr float Inf{std::numeric_limits< float >::infinity()};
		constexpr float HalfMax{65504.0F};

		/* One value written into one channel (0 red ... 3 alpha) of one texel (row-major index). */
		struct Plant
		{
			// Counts along the rows, so texel 100 of a 20-wide image is column 0 of row 5. It must
			// stay below 360, as plantedImage does not check it.
			uint32_t texel;
			uint32_t channel;
			float value;
		};

		/* What a channel should count. */
		struct Counts
		{
			// A texel falls into one class at most, so the three counts can be added to give the
			// number of overflowing texels, as the window tests do.
			uint32_t nan;
			uint32_t inf;
			uint32_t ceiling;
			// The largest finite magnitude below the ceiling. Texels at ±65504 go into the ceiling
			// count and leave the peak alone.
			float peak;
		};

		/* The scene colour over (0.25, 0.5, 0.75, 1). */
		const std::vector< Plant > ScenePlants{
			{0, 0, NaN}, {1, 0, NaN}, {2, 0, NaN},
			/* NaN wins over an infinity in another channel. */
			{3, 0, NaN}, {3, 1, Inf},
			{4, 1, Inf}, {5, 1, Inf},
			{6, 2, -Inf}, {7, 2, -Inf}, {8, 2, -Inf},
			{9, 0, HalfMax}, {10, 0, HalfMax}, {11, 1, -HalfMax},
			/* The alpha is not counted. */
			{12, 3, NaN},
			/* The peak is a magnitude. */
			{13, 0, 30000.0F}, {14, 2, -40000.0F},
			/* The last texel lies in a workgroup the image only partly covers. */
			{Texels - 1, 0, NaN}};
		// NaN in texels 0 to 3 and 359 make 5, infinities in texels 4 to 8 make 5, and texels 9 to
		// 11 at ±65504 make 3. The peak comes from -40000 in texel 14, which beats 30000 in texel
		// 13. Changing a plant above means changing these numbers by hand.
		constexpr Counts SceneCounts{5, 5, 3, 40000.0F};

		/* The tone-map input over (0.5, 0.5, 0.5, 1). */
		const std::vector< Plant > ToneMapPlants{{100, 0, HalfMax}, {200, 1, -Inf}, {50, 2, 2.0F}};
		// Texel 200 is the infinity and texel 100 the ceiling. The peak is the 2.0 of texel 50,
		// which shows that neither 65504 nor an infinity is taken for a finite peak.
		constexpr Counts ToneMapCounts{0, 1, 1, 2.0F};

		// Fills the whole image with the base colour first and writes the plants over it, so a
		// plant replaces one channel and leaves the other three of its texel at the base. Of two
		// plants on the same channel the later one wins.
		[[nodiscard]]
		FloatImage
		plantedImage (const std::array< float, 4 > & base, const std::vector< Plant > & plants)
		{
			FloatImage image{Width, Height, Base::PixelFactory::ChannelMode::RGBA};

			for ( uint32_t texel = 0; texel < Texels; ++texel )
			{
				for ( uint32_t channel = 0; channel < 4; ++channel )
				{
					image.data()[texel * 4 + channel] = base[channel];
				}
			}

			for ( const auto & plant : plants )
			{
				image.data()[plant.texel * 4 + plant.channel] = plant.value;
			}

			return image;
		}

		[[nodiscard]]
		std::string
		text (const OverflowCensusName & name)
		{
			// Copies the characters into a string of its own, so the result does not depend on how
			// long the name passed in lives.
			return std::string{overflowCensusNameText(name)};
		}

		// Compares a whole entry with the planted values. The peak is compared exactly, which
		// works because the planted numbers have an exact half-float form: 40000, for example, is
		// a multiple of 32, the step between halves in that range.
		void
		expectEntry (const OverflowCensusChannel & entry, std::string_view name, uint32_t expected, uint32_t tested, const Counts & counts)
		{
			EXPECT_EQ(overflowCensusNameText(entry.name), name);
			EXPECT_EQ(entry.expectedTexels, expected) << name;
			EXPECT_EQ(entry.testedTexels, tested) << name;
			EXPECT_EQ(entry.nanTexels, counts.nan) << name;
			EXPECT_EQ(entry.infTexels, counts.inf) << name;
			EXPECT_EQ(entry.ceilingTexels, counts.ceiling) << name;
			EXPECT_EQ(entry.peakFinite, counts.peak) << name;
			// The expected flag is derived from the two texel counts and not passed in, so a
			// caller that gives 128 expected and 160 tested also asks for an invalid entry.
			EXPECT_EQ(entry.invalid, tested != expected) << name;
		}

		/* The pattern a fullscreen pass draws: the first texels NaN in red, the next infinite in green, the next at
		 * -65504 in blue, over (0.25, 0.5, 0.75, 1). */
		constexpr auto PlantSource{R"(#version 450
layout(location = 0) in vec2 vUV;
layout(location = 0) out vec4 outColor;
layout(push_constant) uniform Plant { uvec4 counts; } pc;
void main ()
{
	const uint index = uint(gl_FragCoord.y) * pc.counts.w + uint(gl_FragCoord.x);
	vec4 colour = vec4(0.25, 0.5, 0.75, 1.0);
	if ( index < pc.counts.x ) colour.r = uintBitsToFloat(0x7FC00000u);
	else if ( index < pc.counts.x + pc.counts.y ) colour.g = uintBitsToFloat(0x7F800000u);
	else if ( index < pc.counts.x + pc.counts.y + pc.counts.z ) colour.b = -65504.0;
	outColor = colour;
}
)"};

		/* The effect services draw the pattern into a chain target, as an effect fills its radiance target. */
		class PlantingPass final : public IndirectPostProcessEffect
		{
			public:

				// Keeps a reference to the input, so the texture must outlive the pass. The
				// fixture resets the pass before its base class tears the inputs down.
				PlantingPass (Renderer & renderer, const Vulkan::TextureInterface & input) noexcept : IndirectPostProcessEffect{renderer}, m_input{input} { }

				// The override has to be called from here: once this destructor has finished, a
				// virtual call made by the base class can no longer reach it.
				~PlantingPass () override { this->destroy(); }

				bool
				create (uint32_t /*width*/, uint32_t /*height*/) override
				{
					auto & renderer = this->renderer();
					m_inputLayout = this->getInputLayout(1, 0);
					// The 16 bytes are the four unsigned integers of the shader's push-constant
					// block. They must keep matching the counts array that plant sends.
					const Vulkan::PipelineLayout::PushConstantRanges ranges{VkPushConstantRange{VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, 16}};
					// Without an input layout the pipeline layout stays null and the sets stay
					// empty, so the return below answers false instead of passing a null layout
					// on.
					m_pipelineLayout = m_inputLayout != nullptr ? renderer.layoutManager().getPipelineLayout({m_inputLayout}, ranges) : nullptr;
					m_vertex = this->getFullscreenVertexShader();
					m_fragment = renderer.shaderManager().getShaderModuleFromSourceCode(renderer.device(), "OverflowCensusTestPlantFS", Tessaline::ShaderType::FragmentShader, PlantSource);
					// Several sets may be made, but the first is the one written here and the one
					// that plant binds.
					m_sets = m_inputLayout != nullptr ? this->createPerFrameDescriptorSets(m_inputLayout, this->label(), "OverflowCensusTestPlant") : decltype(m_sets){};

					/* The set is written once: rewriting it while a recording holds it would spoil that recording. */
					return m_pipelineLayout != nullptr && m_vertex != nullptr && m_fragment != nullptr && !m_sets.empty() && m_sets[0]->writeCombinedImageSampler(0, m_input);
				}

				void
				destroy () noexcept override
				{
					// Command buffers still being executed may use these pipelines and sets, so
					// the device has to be idle before this runs. TearDown waits for it.
					m_pipelines.clear();
					m_sets.clear();
				}

				[[nodiscard]]
				EffectSlot
				slot () const noexcept override
				{
					return EffectSlot::Custom;
				}

				/* Records the pattern into the target; false when its pipeline cannot be made. */
				bool
				plant (const Vulkan::CommandBuffer & commandBuffer, const IntermediateRenderTarget & target, uint32_t nan, uint32_t inf, uint32_t ceiling)
				{
					auto pipeline = this->createFullscreenPipeline(this->label(), "OverflowCensusTestPlant", m_vertex, m_fragment, m_pipelineLayout, target);

					if ( pipeline == nullptr )
					{
						return false;
					}

					// With 7, 3 and 2 the shader turns texels 0 to 6 into NaN, 7 to 9 into
					// infinities and 10 and 11 into -65504; the rest keep the base colour. The
					// target's width goes along as the fourth number because the shader needs it
					// to turn a pixel position into a row-major index.
					const std::array< uint32_t, 4 > counts{nan, inf, ceiling, target.width()};
					recordFullscreenPass(commandBuffer, target, *pipeline, *m_pipelineLayout, *m_sets[0], counts.data(), sizeof(counts));
					// Moved last, since the recording above still uses the pointer. The recorded
					// commands refer to the pipeline until they have run, so letting it go at the
					// end of this function would destroy it too early.
					m_pipelines.push_back(std::move(pipeline));

					return true;
				}

			private:

				const Vulkan::TextureInterface & m_input;
				std::shared_ptr< Vulkan::DescriptorSetLayout > m_inputLayout;
				std::shared_ptr< Vulkan::PipelineLayout > m_pipelineLayout;
				std::shared_ptr< Vulkan::ShaderModule > m_vertex;
				std::shared_ptr< Vulkan::ShaderModule > m_fragment;
				std::vector< std::unique_ptr< Vulkan::DescriptorSet > > m_sets;
				/* Kept until the device is idle. */
				std::vector< std::shared_ptr< Vulkan::GraphicsPipeline > > m_pipelines;
		};

		/* A probe atlas of RGBA16F layers in the general layout, as the probe volume leaves it. */
		struct Atlas
		{
			// Declared before the view, so that an atlas lets go of its view first and of the
			// image after it.
			std::shared_ptr< Vulkan::Image > image;
			std::shared_ptr< Vulkan::ImageView > view;
		};

		using Recording = std::function< void (const Vulkan::CommandBuffer &) >;

		// Gives the tests three uploaded inputs of the same size and the steps of a census frame.
		// Targets, atlases and the planting pass belong to the fixture, so references to them stay
		// good until TearDown.
		class OverflowCensusTest : public Tests::Offscreen::EffectTest
		{
			protected:

				OverflowCensusTest () noexcept : EffectTest{Width, Height} { }

				void
				SetUp () override
				{
					EffectTest::SetUp();

					// The normals slot is borrowed for the tone-map input, because it takes a
					// second float RGBA image. The depth of 1.0 serves as an image that is not a
					// colour one.
					ASSERT_NO_FATAL_FAILURE(this->setInputs(EffectInputImages{
						.color = plantedImage({0.25F, 0.5F, 0.75F, 1.0F}, ScenePlants),
						.depth = std::vector< float >(Texels, 1.0F),
						.normals = plantedImage({0.5F, 0.5F, 0.5F, 1.0F}, ToneMapPlants)}));
				}

				void
				TearDown () override
				{
					// The device may be null here when the set-up stopped early, as TearDown also
					// runs after a fatal failure in SetUp.
					if ( m_device != nullptr )
					{
						m_device->waitIdle("OverflowCensusTest");
					}

					// The planting pass goes first because it refers to the inputs, which the base
					// class tears down last.
					m_planting.reset();
					m_targets.clear();
					m_atlases.clear();
					EffectTest::TearDown();
				}

				[[nodiscard]] const Vulkan::TextureInterface * sceneColour () const noexcept { return &m_inputs->color(); }

				[[nodiscard]] const Vulkan::TextureInterface * toneMapInput () const noexcept { return &m_inputs->normals(); }

				/* A created census, armed or not. */
				[[nodiscard]]
				std::unique_ptr< OverflowCensus >
				makeCensus (bool armed)
				{
					auto census = std::make_unique< OverflowCensus >();
					// Set before create, whose ready message states whether the census is armed.
					// The next prepareFrame picks up the same flag.
					census->armed = armed;
					EXPECT_TRUE(census->create(this->renderer()));

					return census;
				}

				/* Submits a recording and waits for it. */
				void
				submit (const Recording & record)
				{
					// A fatal assertion leaves this helper and not the test that called it: the
					// failure is recorded and the test goes on to its harvest.
					ASSERT_TRUE(Tests::Offscreen::submitAndWait(m_pool, *this->renderer().graphicsQueue(), record));
				}

				/* One frame of the census: prepared, the work before it and its batch submitted and waited for, the slot harvested. */
				void
				frame (OverflowCensus & census, uint64_t number, uint32_t slot, const Vulkan::TextureInterface * scene, const Vulkan::TextureInterface * toneMap,
					const std::optional< CensusView > & probe = std::nullopt, const Recording & before = {})
				{
					// Preparing drops the noted radiance targets. A test that notes some therefore
					// cannot use this helper and writes the steps out itself, with the noting
					// between prepareFrame and the recording.
					census.prepareFrame(number);
					this->submit([&] (const Vulkan::CommandBuffer & commandBuffer) {
						// The default is an empty function, and calling one would throw.
						if ( before )
						{
							before(commandBuffer);
						}

						// The true here comes back as toneMapped in the report. Tests that need
						// false call recordBatch themselves.
						census.recordBatch(commandBuffer, slot, scene, toneMap, true, probe, nullptr);
					});
					// The submission above has been waited for, so the slot's read-back holds this
					// frame by now.
					census.harvest(slot);
				}

				/* A chain target of that format (zeros until drawn into). */
				IntermediateRenderTarget &
				target (VkFormat format, const std::string & name)
				{
					// Held through a pointer, so the reference returned stays valid when later
					// targets make the vector grow. Tests rely on this when they keep two or more
					// targets at once.
					auto & target = *m_targets.emplace_back(std::make_unique< IntermediateRenderTarget >());
					EXPECT_TRUE(target.create(this->renderer(), Width, Height, format, name)) << name;

					return target;
				}

				/* The planting pass, made at its first use. */
				PlantingPass &
				planting ()
				{
					if ( m_planting == nullptr )
					{
						// Later calls reuse this pass, so its descriptor set is written once even
						// when two targets are drawn in the same recording.
						m_planting = std::make_unique< PlantingPass >(this->renderer(), m_inputs->color());
						EXPECT_TRUE(m_planting->create(Width, Height));
					}

					return *m_planting;
				}

				/* Atlas layers of width × height texels of 1.0, with the plants given as (layer, x, y, channel, value). */
				struct AtlasPlant
				{
					uint32_t layer;
					uint32_t x;
					uint32_t y;
					uint32_t channel;
					float value;
				};

				[[nodiscard]]
				CensusView
				atlas (uint32_t width, uint32_t height, uint32_t layers, const std::vector< AtlasPlant > & plants, uint32_t tile = 10, uint32_t border = 1)
				{
					const size_t layerHalves = static_cast< size_t >(width) * height * 4;
					// Filling with 1.0 makes the finite peak of an atlas 1.0 until a larger finite
					// value is planted inside a tile.
					std::vector< uint16_t > halves(layerHalves * layers, Tests::floatToHalf(1.0F));

					for ( const auto & plant : plants )
					{
						// Skips whole layers, then rows, then texels of four halves. In the 20 ×
						// 10 atlas a layer has 800 halves, so layer 1, column 18, row 8, channel 1
						// is at 800 + (8 × 20 + 18) × 4 + 1 = 1513.
						halves[plant.layer * layerHalves + (static_cast< size_t >(plant.y) * width + plant.x) * 4 + plant.channel] = Tests::floatToHalf(plant.value);
					}

					auto & atlas = m_atlases.emplace_back();
					atlas.image = std::make_shared< Vulkan::Image >(m_device, VK_IMAGE_TYPE_2D, HalfFloat, VkExtent3D{width, height, 1}, VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT);
					atlas.image->setArrayLayers(layers);

					std::vector< Vulkan::Image::MipLevelData > levels;

					for ( uint32_t layer = 0; layer < layers; ++layer )
					{
						// The entries point into the halves vector, which must neither grow nor go
						// away until the upload has been made. The size is in bytes: 800 halves
						// are 1600 bytes.
						levels.push_back({halves.data() + layer * layerHalves, static_cast< uint32_t >(layerHalves * sizeof(uint16_t)), width, height});
					}

					EXPECT_TRUE(atlas.image->createFromMipChain(this->renderer().transferManager(), levels, layers));
					// Waits until the texels are in place before the graphics queue changes the
					// layout of the image.
					m_device->waitIdle("OverflowCensusTest::atlas");

					// The view stays an array view even for a single layer, so atlases of one and
					// of two layers reach the census as the same kind of view.
					atlas.view = std::make_shared< Vulkan::ImageView >(atlas.image, VK_IMAGE_VIEW_TYPE_2D_ARRAY, VkImageSubresourceRange{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, layers});
					EXPECT_TRUE(atlas.view->createOnHardware());

					this->submit([&] (const Vulkan::CommandBuffer & commandBuffer) {
						// Makes the uploaded texels visible to compute shaders and moves all
						// layers to the general layout, the state a probe atlas is handed over in.
						// The old layout is read from the image, so it must still be the one the
						// upload left.
						commandBuffer.pipelineBarrier(Vulkan::Sync::ImageMemoryBarrier{atlas.image->handle(), VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT,
							atlas.image->currentLayout(), VK_IMAGE_LAYOUT_GENERAL, VkImageSubresourceRange{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, layers}},
							VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);
					});
					atlas.image->setCurrentLayout(VK_IMAGE_LAYOUT_GENERAL);

					return CensusView{atlas.view, width, height, layers, tile, border};
				}

				/* Runs the self-test on another thread while this one renders frames of the census until one counted it (or
				 * the self-test's time-out ended the wait); the verdict. The last frame rendered is the one that counted it. */
				[[nodiscard]]
				static OverflowCensusSelfTest
				selfTestOverFrames (OverflowCensus & census, uint64_t & frameNumber, const std::function< void (uint64_t) > & renderFrame)
				{
					// runSelfTest blocks until a frame has answered it or the time is up, so it
					// needs a thread of its own while this one supplies the frames.
					auto verdict = std::async(std::launch::async, [&census] {
						return census.runSelfTest(3000ms);
					});

					// Both conditions are needed. The snapshot shows the verdict right after the
					// harvest, possibly before the waiting thread has woken up; looking at the
					// future alone could let one more frame through, and frameNumber would no
					// longer equal the verdict's frame.
					while ( verdict.wait_for(0ms) != std::future_status::ready && !census.snapshot().selfTest.ran )
					{
						// Counted up before the call, so that frameNumber is left at the last
						// frame rendered. Frames rendered before the request arrives simply leave
						// the loop running.
						renderFrame(++frameNumber);
					}

					return verdict.get();
				}

				std::unique_ptr< PlantingPass > m_planting;
				std::vector< std::unique_ptr< IntermediateRenderTarget > > m_targets;
				std::vector< Atlas > m_atlases;
		};
	}

	/* ---- Values. ---- */

	TEST(OverflowCensusValues, TheChannelStrideIsTheSmallestMultipleOfTheAlignmentOfAtLeast32Bytes)
	{
		for ( const uint64_t alignment : {0U, 1U, 4U, 16U, 24U, 32U, 48U, 64U, 256U} )
		{
			// An alignment of 0 is treated as 1, which avoids a division by zero and gives 32.
			const auto unit = alignment == 0 ? 1 : alignment;
			// Rounds 32 up to whole units. For 24 this is 55 / 24 = 2 units, so 48; for 48 it is
			// 79 / 48 = 1 unit, also 48; for 256 it is 256.
			const auto expected = (32 + unit - 1) / unit * unit;

			EXPECT_EQ(OverflowCensus::channelStride(alignment), expected) << "alignment " << alignment;
		}
	}

	TEST(OverflowCensusValues, TheSelfTestPassesOnlyOnTheExactCountsOfItsImage)
	{
		// These are the counts that the GPU self-test further down must produce from its 256-texel
		// image. The two tests have to change together.
		OverflowCensusChannel sound;
		sound.expectedTexels = 256;
		sound.testedTexels = 256;
		sound.nanTexels = 21;
		sound.infTexels = 12;
		sound.ceilingTexels = 8;
		// One half-float step, 32, below the ceiling of 65504. A census that mixes up the peak and
		// the ceiling is caught by this small distance.
		sound.peakFinite = 65472.0F;

		EXPECT_TRUE(OverflowCensus::selfTestPassed(sound));

		// A fault changes a single field of the sound entry, so a verdict that wrongly passes
		// points at the comparison that is lacking. The 27 stands for 6 NaN texels too many, and
		// 65440 and 65504 are the halves on either side of the right peak.
		const std::vector< std::pair< const char *, std::function< void (OverflowCensusChannel &) > > > faults{
			{"a texel untested", [] (OverflowCensusChannel & entry) { entry.testedTexels = 255; }},
			{"tested beyond the expected", [] (OverflowCensusChannel & entry) { entry.expectedTexels = 255; }},
			{"a NaN missed", [] (OverflowCensusChannel & entry) { entry.nanTexels = 20; }},
			{"the NaN in alpha counted", [] (OverflowCensusChannel & entry) { entry.nanTexels = 27; }},
			{"an infinity missed", [] (OverflowCensusChannel & entry) { entry.infTexels = 11; }},
			{"a ceiling missed", [] (OverflowCensusChannel & entry) { entry.ceilingTexels = 7; }},
			{"the peak one step low", [] (OverflowCensusChannel & entry) { entry.peakFinite = 65440.0F; }},
			{"the peak as the ceiling", [] (OverflowCensusChannel & entry) { entry.peakFinite = 65504.0F; }}};

		for ( const auto & [name, fault] : faults )
		{
			// A fresh copy for each fault, so that faults do not add up and hide one another.
			auto entry = sound;
			fault(entry);

			EXPECT_FALSE(OverflowCensus::selfTestPassed(entry)) << name;
		}
	}

	TEST(OverflowCensusValues, NamesKeepTheirFirst23CharactersAndEndInANul)
	{
		// The label has 28 characters; the first 23 end just before \"Label\", which leaves the
		// last place for the nul.
		const auto name = overflowCensusName("AVeryLongRadianceTargetLabel");

		EXPECT_EQ(overflowCensusNameText(name), "AVeryLongRadianceTarget");
		EXPECT_EQ(name.back(), '\0');
		EXPECT_EQ(overflowCensusNameText(overflowCensusName("SSR")), "SSR");
	}

	/* The window without a GPU: valid entries by name, eight channels at most, invalid entries left out. */
	TEST(OverflowCensusValues, TheWindowFoldsValidEntriesByNameIntoEightChannels)
	{
		// Never created: folding reports into the window and reading it back work without a
		// device.
		OverflowCensus census;

		const auto report = [] (uint64_t frame, std::vector< OverflowCensusChannel > entries) {
			OverflowCensusReport value;
			value.frame = frame;
			value.valid = true;

			for ( const auto & entry : entries )
			{
				value.entries[value.channelCount++] = entry;
			}

			return value;
		};
		// Sets the invalid flag directly and leaves the texel totals at their defaults, so the
		// window is judged on that flag and not on a comparison of expected and tested.
		const auto entry = [] (const char * name, uint32_t nan, uint32_t inf, uint32_t ceiling, float peak, bool invalid = false) {
			OverflowCensusChannel value;
			value.name = overflowCensusName(name);
			value.nanTexels = nan;
			value.infTexels = inf;
			value.ceilingTexels = ceiling;
			value.peakFinite = peak;
			value.invalid = invalid;

			return value;
		};

		/* Frame 7: eight channels, one overflowing. Frame 9: a ninth name (skipped), A overflows more, and an invalid
		 * entry's overflow counts nowhere. Frame 12: nothing overflows. */
		census.accumulateWindow(report(7, {entry("A", 1, 0, 2, 10.0F), entry("B", 0, 0, 0, 3.0F), entry("C", 0, 0, 0, 0.0F), entry("D", 0, 0, 0, 0.0F),
			entry("E", 0, 0, 0, 0.0F), entry("F", 0, 0, 0, 0.0F), entry("G", 0, 0, 0, 0.0F), entry("H", 0, 0, 0, 0.0F)}));
		census.accumulateWindow(report(9, {entry("I", 5, 5, 5, 9.0F), entry("A", 0, 4, 0, 2.0F), entry("B", 9, 9, 9, 99.0F, true)}));
		census.accumulateWindow(report(12, {entry("B", 0, 0, 0, 4.0F), entry("I", 0, 0, 0, 1.0F)}));

		const auto window = census.snapshot().window;
		// Counts the reports and not the span of their numbers: 7, 9 and 12 make three frames.
		EXPECT_EQ(window.frames, 3U);
		EXPECT_EQ(window.firstFrame, 7U);
		EXPECT_EQ(window.lastFrame, 12U);
		/* Frame 9 overflows through A and through I, which has no window channel left. */
		EXPECT_EQ(window.framesWithOverflow, 2U);
		ASSERT_EQ(window.channelCount, 8U);

		// A overflows by 1 + 0 + 2 = 3 in frame 7 and by 4 in frame 9, so the maximum and its
		// frame come from the second. The peak of 10 comes from the first: the two maxima are kept
		// independently.
		const auto & a = window.channels[0];
		EXPECT_EQ(text(a.name), "A");
		EXPECT_EQ(a.framesCounted, 2U);
		EXPECT_EQ(a.framesOverflowing, 2U);
		EXPECT_EQ(a.maxOverflow, 4U);
		EXPECT_EQ(a.maxOverflowFrame, 9U);
		EXPECT_EQ(a.maxPeakFinite, 10.0F);

		// Counted in frames 7 and 12 alone. The peak is the 4.0 of frame 12, and the 99 of the
		// invalid entry leaves no trace.
		const auto & b = window.channels[1];
		EXPECT_EQ(text(b.name), "B");
		EXPECT_EQ(b.framesCounted, 2U);
		EXPECT_EQ(b.framesOverflowing, 0U);
		EXPECT_EQ(b.maxOverflow, 0U);
		EXPECT_EQ(b.maxPeakFinite, 4.0F);

		for ( const auto & channel : window.channels )
		{
			EXPECT_NE(text(channel.name), "I");
		}
	}

	/* A renderer that never started has no device: nothing is made, and the census stays unavailable. */
	TEST(OverflowCensusCreation, WithoutADeviceTheCensusIsUnavailable)
	{
		// The harness gives a renderer object that has not been started, so create meets the
		// missing device before it makes anything.
		Tests::RendererHarness harness{{"--window-less"}};
		const Tests::TraceCapture capture;
		OverflowCensus census;

		EXPECT_FALSE(census.create(harness.renderer()));
		EXPECT_EQ(capture.count(Severity::Error, Tag, "No device !"), 1U);
		EXPECT_EQ(capture.count(Severity::Warning, Tag, "The overflow census is UNAVAILABLE for this session (see above)."), 1U);
		EXPECT_FALSE(census.isCreated());
		EXPECT_FALSE(census.snapshot().available);
		EXPECT_FALSE(census.runSelfTest(3000ms).ran);
	}

	/* ---- On the GPU. ---- */

	TEST_F(OverflowCensusTest, CreationSizesOneSlotPerFrameInFlightOnce)
	{
		const Tests::TraceCapture capture;
		// The stride depends on the device's limit, so the expected message is built from the same
		// rounding as in the value test above instead of a fixed number.
		const auto alignment = m_device->physicalDevice()->properties().properties.limits.minStorageBufferOffsetAlignment;
		const auto unit = alignment == 0 ? 1 : alignment;
		const auto stride = (32 + unit - 1) / unit * unit;
		const auto ready = "Overflow census ready: " + std::to_string(this->renderer().framesInFlight()) + " frame slots, 8 channels of " + std::to_string(stride) + " bytes each, ARMED.";

		OverflowCensus census;
		EXPECT_FALSE(census.snapshot().available);
		census.armed = true;

		ASSERT_TRUE(census.create(this->renderer()));
		// A second create answers true without setting up again, which the single ready message
		// below confirms.
		EXPECT_TRUE(census.create(this->renderer()));
		EXPECT_EQ(capture.count(Severity::Success, Tag, ready), 1U);

		const auto snapshot = census.snapshot();
		EXPECT_TRUE(snapshot.available);
		EXPECT_TRUE(snapshot.armed);
		EXPECT_FALSE(snapshot.lastReport.valid);

		/* Destroyed, it counts nothing and its self-test answers at once. */
		census.destroy();
		EXPECT_FALSE(census.snapshot().available);
		EXPECT_FALSE(census.runSelfTest(3000ms).ran);
		// The whole cycle of preparing, recording and harvesting must be harmless on a destroyed
		// census and leave no report.
		this->frame(census, 1, 0, this->sceneColour(), nullptr);
		EXPECT_FALSE(census.snapshot().lastReport.valid);
	}

	TEST_F(OverflowCensusTest, CountsThePlantedTexelsOfEachChannelExactly)
	{
		const Tests::TraceCapture capture;
		auto census = this->makeCensus(true);

		this->frame(*census, 1, 0, this->sceneColour(), this->toneMapInput());

		const auto report = census->snapshot().lastReport;
		ASSERT_TRUE(report.valid);
		EXPECT_EQ(report.frame, 1U);
		EXPECT_TRUE(report.toneMapped);
		ASSERT_EQ(report.channelCount, 2U);
		expectEntry(report.entries[0], "SceneColour", Texels, Texels, SceneCounts);
		expectEntry(report.entries[1], "ToneMapInput", Texels, Texels, ToneMapCounts);

		// Overflowing texels are results and not faults of the census: 13 of them in the scene
		// colour must not raise a warning or an error.
		for ( const auto & entry : capture.entries() )
		{
			EXPECT_FALSE(entry.tag == Tag && entry.severity >= Severity::Warning) << entry.message;
		}
	}

	/* Radiance targets drawn by a pass in the same command buffer, counted in the order noted, after the two chain images. */
	TEST_F(OverflowCensusTest, NotedRadianceTargetsDrawnByAPassAreCountedInOrder)
	{
		auto census = this->makeCensus(true);
		auto & first = this->target(HalfFloat, "First");
		auto & second = this->target(HalfFloat, "Second");

		// The entry without a label and the one without a texture are both skipped and use up no
		// channel. The second image is therefore counted once, under the label of the last entry.
		const std::array targets{
			IndirectPostProcessEffect::RadianceTarget{"AVeryLongRadianceTargetLabel", &first},
			IndirectPostProcessEffect::RadianceTarget{nullptr, &second},
			IndirectPostProcessEffect::RadianceTarget{"NoTexture", nullptr},
			IndirectPostProcessEffect::RadianceTarget{"Second", &second}};

		// Preparing has to come before noting, or the targets would be forgotten again before the
		// batch is recorded.
		census->prepareFrame(4);
		census->noteRadianceTargets(targets);
		this->submit([&] (const Vulkan::CommandBuffer & commandBuffer) {
			// The drawing and the counting share one command buffer, so the counts come out right
			// only if the batch waits for the colour writes of these passes.
			ASSERT_TRUE(this->planting().plant(commandBuffer, first, 7, 3, 2));
			// 11 infinities and 349 ceiling texels fill all 360, which sets up the case of an
			// image with no finite texel.
			ASSERT_TRUE(this->planting().plant(commandBuffer, second, 0, 11, Texels - 11));
			census->recordBatch(commandBuffer, 0, this->sceneColour(), nullptr, false, nullptr, nullptr);
		});
		census->harvest(0);

		const auto report = census->snapshot().lastReport;
		ASSERT_EQ(report.channelCount, 3U);
		EXPECT_FALSE(report.toneMapped);
		expectEntry(report.entries[0], "SceneColour", Texels, Texels, SceneCounts);
		// The peak of 0.75 is the blue of the texels left at the base colour; the alpha of 1.0
		// would be larger but is not counted.
		expectEntry(report.entries[1], "AVeryLongRadianceTarget", Texels, Texels, {7, 3, 2, 0.75F});
		/* Every texel overflows: no finite one leaves a peak. */
		expectEntry(report.entries[2], "Second", Texels, Texels, {0, 11, Texels - 11, 0.0F});

		/* A new frame forgets the noted targets. */
		this->frame(*census, 5, 0, this->sceneColour(), nullptr);
		EXPECT_EQ(census->snapshot().lastReport.channelCount, 1U);
	}

	TEST_F(OverflowCensusTest, OnlyTwoDimensionalFloatColourImagesAreCountedAndTheFirstRefusalIsTold)
	{
		const Tests::TraceCapture capture;
		auto census = this->makeCensus(true);

		struct Case
		{
			const char * label;
			VkFormat format;
			bool counted;
		};

		// Refused and accepted formats alternate, so a refusal in the middle must not stop the
		// ones after it. Two-channel halves are refused although they are floats, while the packed
		// three-channel float format is accepted.
		const std::array cases{
			Case{"Half", VK_FORMAT_R16G16B16A16_SFLOAT, true},
			Case{"Bytes", VK_FORMAT_R8G8B8A8_UNORM, false},
			Case{"Float", VK_FORMAT_R32G32B32A32_SFLOAT, true},
			Case{"TwoHalves", VK_FORMAT_R16G16_SFLOAT, false},
			Case{"Packed", VK_FORMAT_B10G11R11_UFLOAT_PACK32, true}};

		std::vector< IndirectPostProcessEffect::RadianceTarget > targets;

		for ( const auto & testCase : cases )
		{
			targets.push_back({testCase.label, &this->target(testCase.format, testCase.label)});
		}

		// Two identical frames: the second would repeat the warning if it were given per frame.
		for ( uint64_t frame = 1; frame <= 2; ++frame )
		{
			census->prepareFrame(frame);
			census->noteRadianceTargets(targets);
			this->submit([&] (const Vulkan::CommandBuffer & commandBuffer) {
				/* The depth is not a colour image either. */
				census->recordBatch(commandBuffer, 0, &m_inputs->depth(), nullptr, false, nullptr, nullptr);
			});
			census->harvest(0);
		}

		const auto report = census->snapshot().lastReport;
		std::vector< std::string > counted;

		for ( uint32_t index = 0; index < report.channelCount; ++index )
		{
			counted.push_back(text(report.entries[index].name));
			/* Fresh targets hold zeros. */
			expectEntry(report.entries[index], counted.back(), Texels, Texels, {0, 0, 0, 0.0F});
		}

		EXPECT_EQ(counted, (std::vector< std::string >{"Half", "Float", "Packed"}));

		/* One warning for the session: the depth, refused first; the byte and two-channel targets go silently. */
		size_t warnings = 0;

		for ( const auto & entry : capture.entries() )
		{
			warnings += entry.tag == Tag && entry.severity == Severity::Warning ? 1 : 0;
		}

		// Counts the warnings of all channels together, because the once-only rule covers the
		// session and not each name.
		EXPECT_EQ(warnings, 1U);
		EXPECT_EQ(capture.count(Severity::Warning, Tag, "The 'SceneColour' channel is not a 2D floating-point colour image: it is NOT counted (reported once)."), 1U);
	}

	// The same rule as for noted targets, reached through the tone-map argument. The refused image
	// takes no channel, so the scene colour is the sole entry of the report.
	TEST_F(OverflowCensusTest, ARgba8ImageIsRefusedOnceThenSilently)
	{
		const Tests::TraceCapture capture;
		auto census = this->makeCensus(true);
		const auto & bytes = this->target(VK_FORMAT_R8G8B8A8_UNORM, "Bytes");

		this->frame(*census, 1, 0, this->sceneColour(), &bytes);
		this->frame(*census, 2, 0, this->sceneColour(), &bytes);

		EXPECT_EQ(capture.count(Severity::Warning, Tag, "The 'ToneMapInput' channel is not a 2D floating-point colour image: it is NOT counted (reported once)."), 1U);

		const auto report = census->snapshot().lastReport;
		ASSERT_EQ(report.channelCount, 1U);
		EXPECT_EQ(text(report.entries[0].name), "SceneColour");
	}

	TEST_F(OverflowCensusTest, TheNinthChannelIsRefusedWithItsWarningOnce)
	{
		const Tests::TraceCapture capture;
		auto census = this->makeCensus(true);

		/* The scene colour, the tone-map input and seven targets: nine images for eight channels. */
		std::vector< IndirectPostProcessEffect::RadianceTarget > targets;
		const std::array< const char *, 7 > labels{"R0", "R1", "R2", "R3", "R4", "R5", "R6"};

		for ( const auto * label : labels )
		{
			targets.push_back({label, &this->target(HalfFloat, label)});
		}

		for ( uint64_t frame = 1; frame <= 2; ++frame )
		{
			census->prepareFrame(frame);
			census->noteRadianceTargets(targets);
			this->submit([&] (const Vulkan::CommandBuffer & commandBuffer) {
				// Channels are handed out as scene colour, tone-map input, then noted targets. R0
				// to R5 take places 2 to 7 and R6 finds none; seven noted targets are still within
				// the limit on noting, so the warning can come from this step alone.
				census->recordBatch(commandBuffer, 0, this->sceneColour(), this->toneMapInput(), false, nullptr, nullptr);
			});
			census->harvest(0);
		}

		EXPECT_EQ(capture.count(Severity::Warning, Tag, "No census channel left for 'R6': it is NOT counted (reported once)."), 1U);

		const auto report = census->snapshot().lastReport;
		ASSERT_EQ(report.channelCount, 8U);
		expectEntry(report.entries[0], "SceneColour", Texels, Texels, SceneCounts);
		expectEntry(report.entries[1], "ToneMapInput", Texels, Texels, ToneMapCounts);
		EXPECT_EQ(text(report.entries[7].name), "R5");
	}

	TEST_F(OverflowCensusTest, MoreThanEightNotedTargetsAreCutWithTheirWarningOnce)
	{
		const Tests::TraceCapture capture;
		auto census = this->makeCensus(true);
		auto & shared = this->target(HalfFloat, "Shared");

		const std::array< const char *, 9 > labels{"N0", "N1", "N2", "N3", "N4", "N5", "N6", "N7", "N8"};
		std::vector< IndirectPostProcessEffect::RadianceTarget > targets;

		for ( const auto * label : labels )
		{
			// One image under nine labels is enough, because the limit tested here is on the
			// number of noted targets and not on distinct images.
			targets.push_back({label, &shared});
		}

		for ( uint64_t frame = 1; frame <= 2; ++frame )
		{
			census->prepareFrame(frame);
			census->noteRadianceTargets(targets);
			this->submit([&] (const Vulkan::CommandBuffer & commandBuffer) {
				// No scene colour, tone-map input or probe is given, so all eight channels are
				// free for targets and the ninth is lost at the noting, which has a warning of its
				// own.
				census->recordBatch(commandBuffer, 0, nullptr, nullptr, false, nullptr, nullptr);
			});
			census->harvest(0);
		}

		EXPECT_EQ(capture.count(Severity::Warning, Tag, "More radiance targets than census channels: 'N8' and the next ones are NOT counted (reported once)."), 1U);

		const auto report = census->snapshot().lastReport;
		ASSERT_EQ(report.channelCount, 8U);
		EXPECT_EQ(text(report.entries[0].name), "N0");
		EXPECT_EQ(text(report.entries[7].name), "N7");
	}

	TEST_F(OverflowCensusTest, TheSelfTestCountsItsKnownImage)
	{
		const Tests::TraceCapture capture;
		/* Disarmed: the frames record the self-test alone and keep no report. */
		auto census = this->makeCensus(false);
		uint64_t frameNumber = 0;

		const auto verdict = this->selfTestOverFrames(*census, frameNumber, [&] (uint64_t number) {
			this->frame(*census, number, 0, this->sceneColour(), this->toneMapInput());
		});

		ASSERT_TRUE(verdict.ran);
		EXPECT_TRUE(verdict.passed);
		// Holds because the loop stops as soon as a harvest has answered the request, so no
		// further frame has raised frameNumber.
		EXPECT_EQ(verdict.frame, frameNumber);
		expectEntry(verdict.entry, "SelfTest", 256, 256, {21, 12, 8, 65472.0F});
		// 65472 is 0xFFC0. As a float it has the exponent field 142 (15 + 127) and the mantissa
		// 0x7FC000, together 0x477FC000.
		EXPECT_EQ(std::bit_cast< uint32_t >(verdict.entry.peakFinite), 0x477FC000U);

		const auto passed = "Self-test PASSED on frame " + std::to_string(verdict.frame) + ": tested 256, NaN 21, Inf 12, ceiling 8, peak 65472.";
		EXPECT_EQ(capture.count(Severity::Success, Tag, passed), 1U);

		const auto snapshot = census->snapshot();
		// A disarmed census runs the self-test without touching the report or the window, so it
		// can be asked for without disturbing the measurements.
		EXPECT_FALSE(snapshot.lastReport.valid);
		EXPECT_EQ(snapshot.window.frames, 0U);
		EXPECT_EQ(snapshot.selfTest.frame, verdict.frame);

		/* Answered: the next frames record nothing. */
		this->frame(*census, ++frameNumber, 0, this->sceneColour(), nullptr);
		EXPECT_EQ(census->snapshot().selfTest.frame, verdict.frame);
	}

	TEST_F(OverflowCensusTest, APendingSelfTestKeepsTheLastChannelOfAnArmedFrame)
	{
		const Tests::TraceCapture capture;
		auto census = this->makeCensus(true);

		/* Eight images: all counted, but for the self-test's channel. */
		std::vector< IndirectPostProcessEffect::RadianceTarget > targets;
		// With the scene colour and the tone-map input these six make eight images, exactly the
		// number of channels when no self-test is waiting.
		const std::array< const char *, 6 > labels{"R0", "R1", "R2", "R3", "R4", "R5"};

		for ( const auto * label : labels )
		{
			targets.push_back({label, &this->target(HalfFloat, label)});
		}

		uint64_t frameNumber = 0;
		const auto verdict = this->selfTestOverFrames(*census, frameNumber, [&] (uint64_t number) {
			census->prepareFrame(number);
			census->noteRadianceTargets(targets);
			this->submit([&] (const Vulkan::CommandBuffer & commandBuffer) {
				census->recordBatch(commandBuffer, 0, this->sceneColour(), this->toneMapInput(), false, nullptr, nullptr);
			});
			census->harvest(0);
		});

		ASSERT_TRUE(verdict.ran);
		EXPECT_TRUE(verdict.passed);

		const auto report = census->snapshot().lastReport;
		EXPECT_EQ(report.frame, verdict.frame);
		// The self-test takes the eighth channel and is not listed in the report. The scene
		// colour, the tone-map input and R0 to R4 make the seven, and R5 is turned away with the
		// usual warning.
		ASSERT_EQ(report.channelCount, 7U);
		expectEntry(report.entries[0], "SceneColour", Texels, Texels, SceneCounts);
		EXPECT_EQ(text(report.entries[6].name), "R4");
		EXPECT_EQ(capture.count(Severity::Warning, Tag, "No census channel left for 'R5': it is NOT counted (reported once)."), 1U);
	}

	TEST_F(OverflowCensusTest, ASelfTestNoFrameCountsTimesOutAndIsWithdrawn)
	{
		const Tests::TraceCapture capture;
		auto census = this->makeCensus(false);

		// This call blocks the thread that would render the frames, so nothing but its time-out
		// can end it.
		const auto verdict = census->runSelfTest(20ms);
		EXPECT_FALSE(verdict.ran);
		EXPECT_FALSE(verdict.passed);
		EXPECT_EQ(verdict.entry.testedTexels, 0U);

		/* The withdrawn request records nothing in a later frame. */
		this->frame(*census, 1, 0, this->sceneColour(), nullptr);

		EXPECT_FALSE(census->snapshot().selfTest.ran);

		// Neither a passed nor a failed verdict may be announced for a request that was never
		// counted.
		for ( const auto & entry : capture.entries() )
		{
			EXPECT_FALSE(entry.tag == Tag && entry.message.starts_with("Self-test")) << entry.message;
		}
	}

	TEST_F(OverflowCensusTest, ArmingAndDisarmingApplyFromTheNextPreparedFrame)
	{
		auto census = this->makeCensus(false);

		/* Nothing armed, no self-test: nothing recorded, nothing harvested. */
		this->frame(*census, 1, 0, this->sceneColour(), nullptr);
		EXPECT_FALSE(census->snapshot().lastReport.valid);

		/* Armed after the frame was prepared: from the next one. */
		census->prepareFrame(2);
		// Frame 2 was prepared while disarmed and keeps that state through its recording, whatever
		// the flag says by then.
		census->armed = true;
		this->submit([&] (const Vulkan::CommandBuffer & commandBuffer) {
			census->recordBatch(commandBuffer, 0, this->sceneColour(), nullptr, false, nullptr, nullptr);
		});
		census->harvest(0);
		EXPECT_FALSE(census->snapshot().lastReport.valid);

		this->frame(*census, 3, 0, this->sceneColour(), nullptr);
		EXPECT_EQ(census->snapshot().lastReport.frame, 3U);

		/* Disarmed: the frame prepared before still counts, the next keeps the report and the window. */
		census->prepareFrame(4);
		// The opposite case: frame 4 was prepared armed, so it is still recorded and harvested
		// after the flag has gone down.
		census->armed = false;
		this->submit([&] (const Vulkan::CommandBuffer & commandBuffer) {
			census->recordBatch(commandBuffer, 0, this->sceneColour(), nullptr, false, nullptr, nullptr);
		});
		census->harvest(0);
		this->frame(*census, 5, 0, this->sceneColour(), nullptr);

		const auto snapshot = census->snapshot();
		EXPECT_FALSE(snapshot.armed);
		EXPECT_EQ(snapshot.lastReport.frame, 4U);
		// Frames 3 and 4. Frame 5 was prepared disarmed and changes neither the report nor the
		// window.
		EXPECT_EQ(snapshot.window.frames, 2U);
		EXPECT_EQ(snapshot.window.lastFrame, 4U);
	}

	TEST_F(OverflowCensusTest, TheWindowFollowsTheFramesUntilItIsReset)
	{
		auto census = this->makeCensus(true);
		const auto & zeros = this->target(HalfFloat, "Zeros");

		/* The same channel over three contents: overflows of 13, 2 and none. */
		this->frame(*census, 1, 0, this->sceneColour(), nullptr);
		// Passed as the scene colour, so it is counted under that name. The channel is named by
		// the argument's place and not by the image.
		this->frame(*census, 2, 0, this->toneMapInput(), nullptr);
		this->frame(*census, 3, 0, &zeros, nullptr);

		auto window = census->snapshot().window;
		EXPECT_EQ(window.frames, 3U);
		EXPECT_EQ(window.firstFrame, 1U);
		EXPECT_EQ(window.lastFrame, 3U);
		EXPECT_EQ(window.framesWithOverflow, 2U);
		ASSERT_EQ(window.channelCount, 1U);
		EXPECT_EQ(text(window.channels[0].name), "SceneColour");
		EXPECT_EQ(window.channels[0].framesCounted, 3U);
		EXPECT_EQ(window.channels[0].framesOverflowing, 2U);
		// 5 + 5 + 3 = 13, from frame 1. The smaller overflow and peak of the later frames must not
		// lower the maxima.
		EXPECT_EQ(window.channels[0].maxOverflow, SceneCounts.nan + SceneCounts.inf + SceneCounts.ceiling);
		EXPECT_EQ(window.channels[0].maxOverflowFrame, 1U);
		EXPECT_EQ(window.channels[0].maxPeakFinite, SceneCounts.peak);

		/* Reset between a frame's recording and its harvest: that frame stays out, the next one opens the window. */
		census->prepareFrame(4);
		this->submit([&] (const Vulkan::CommandBuffer & commandBuffer) {
			census->recordBatch(commandBuffer, 0, this->toneMapInput(), nullptr, false, nullptr, nullptr);
		});
		// Returns the last frame that stays out of the new window. Frame 4 is already recorded, so
		// its harvest still updates the last report but must not enter the window.
		EXPECT_EQ(census->resetWindow(), 4U);
		census->harvest(0);

		auto snapshot = census->snapshot();
		EXPECT_EQ(snapshot.lastReport.frame, 4U);
		EXPECT_EQ(snapshot.window.frames, 0U);
		EXPECT_EQ(snapshot.window.channelCount, 0U);
		EXPECT_EQ(snapshot.window.startsAfterFrame, 4U);

		this->frame(*census, 5, 0, this->toneMapInput(), nullptr);

		window = census->snapshot().window;
		EXPECT_EQ(window.frames, 1U);
		EXPECT_EQ(window.firstFrame, 5U);
		EXPECT_EQ(window.framesWithOverflow, 1U);
		ASSERT_EQ(window.channelCount, 1U);
		// Frame 5 brings 1 infinity and 1 ceiling texel, so 2. A leftover of the old window would
		// show as 13 here.
		EXPECT_EQ(window.channels[0].maxOverflow, ToneMapCounts.inf + ToneMapCounts.ceiling);
		EXPECT_EQ(window.channels[0].maxPeakFinite, ToneMapCounts.peak);
	}

	TEST_F(OverflowCensusTest, TheProbeAtlasCountsTheInteriorsOfItsTilesOnEveryLayer)
	{
		auto census = this->makeCensus(true);

		/* Two layers of two 10-texel tiles with a border of 1: 8 × 8 interior texels a tile. */
		const auto view = this->atlas(20, 10, 2, {
			/* On borders: never counted. */
			{0, 0, 0, 0, NaN}, {0, 9, 5, 1, Inf}, {0, 10, 4, 0, NaN}, {0, 5, 9, 2, NaN}, {1, 0, 5, 0, 60000.0F}, {1, 19, 9, 0, Inf},
			/* Inside. */
			{0, 1, 1, 0, NaN}, {1, 18, 8, 1, Inf}, {1, 11, 1, 2, -HalfMax}, {1, 12, 3, 0, 300.0F}});

		this->frame(*census, 1, 0, nullptr, nullptr, view);

		auto report = census->snapshot().lastReport;
		ASSERT_EQ(report.channelCount, 1U);
		// 2 layers × 2 tiles × 64 interior texels make 256. The second tile's interior runs from
		// column 11 to 18, which takes in the plants at 11, 12 and 18. The 60000 on a border is
		// left out, so the peak is 300.
		expectEntry(report.entries[0], "ProbeIrradiance", 256, 256, {1, 1, 1, 300.0F});

		/* A border as wide as half the tile leaves no interior: no probe channel. */
		auto wide = view;
		// 10 - 2 × 5 leaves an interior of 0 texels.
		wide.border = 5;
		this->frame(*census, 2, 0, this->sceneColour(), nullptr, wide);

		report = census->snapshot().lastReport;
		ASSERT_EQ(report.channelCount, 1U);
		EXPECT_EQ(text(report.entries[0].name), "SceneColour");
	}

	TEST_F(OverflowCensusTest, AChannelTestedOtherThanExpectedIsInvalidToldUntilACleanFrameAndKeptOutOfTheWindow)
	{
		const Tests::TraceCapture capture;
		auto census = this->makeCensus(true);

		/* 25 texels across hold two whole tiles and part of a third: 8 × 8 × 2 interior texels expected, 20 × 8 tested. */
		const auto partial = this->atlas(25, 10, 1, {{0, 1, 1, 0, NaN}});
		const auto whole = this->atlas(20, 10, 1, {});
		const std::string told{"Channel 'ProbeIrradiance' tested 160 texels where 128 were expected: its counts cannot be trusted (reported until a clean frame)."};

		this->frame(*census, 1, 0, this->sceneColour(), nullptr, partial);

		auto report = census->snapshot().lastReport;
		ASSERT_EQ(report.channelCount, 2U);
		// The counts are still reported, including the planted NaN and the fill value as peak. The
		// invalid flag is what tells a reader not to rely on them.
		expectEntry(report.entries[1], "ProbeIrradiance", 128, 160, {1, 0, 0, 1.0F});
		EXPECT_TRUE(report.entries[1].invalid);
		EXPECT_FALSE(report.entries[0].invalid);
		EXPECT_EQ(capture.count(Severity::Error, Tag, told), 1U);

		this->frame(*census, 2, 0, this->sceneColour(), nullptr, partial);
		EXPECT_EQ(capture.count(Severity::Error, Tag, told), 1U);

		// The whole atlas gives a matching count and re-arms the error, so the partial one is told
		// a second time in frame 4.
		this->frame(*census, 3, 0, this->sceneColour(), nullptr, whole);
		this->frame(*census, 4, 0, this->sceneColour(), nullptr, partial);
		EXPECT_EQ(capture.count(Severity::Error, Tag, told), 2U);

		const auto window = census->snapshot().window;
		EXPECT_EQ(window.frames, 4U);
		ASSERT_EQ(window.channelCount, 2U);
		EXPECT_EQ(text(window.channels[0].name), "SceneColour");
		EXPECT_EQ(window.channels[0].framesCounted, 4U);
		EXPECT_EQ(text(window.channels[1].name), "ProbeIrradiance");
		// Frame 3 alone. The NaN of the partial atlas was counted in frames 1, 2 and 4, and the
		// maximum of 0 shows that none of it got in, while the frames themselves still count for
		// the window.
		EXPECT_EQ(window.channels[1].framesCounted, 1U);
		EXPECT_EQ(window.channels[1].maxOverflow, 0U);
	}

	TEST_F(OverflowCensusTest, EachFrameSlotIsHarvestedWithItsOwnFrame)
	{
		const auto slots = this->renderer().framesInFlight();
		// With a single slot the first and the last would be the same, and the second recording
		// would overwrite the first before its harvest.
		ASSERT_GT(slots, 1U) << "the renderer should keep several frames in flight";

		auto census = this->makeCensus(true);

		/* Two frames in flight at once, each slot with its own content, then retired in order. */
		census->prepareFrame(10);
		this->submit([&] (const Vulkan::CommandBuffer & commandBuffer) {
			census->recordBatch(commandBuffer, 0, this->sceneColour(), nullptr, false, nullptr, nullptr);
		});
		census->prepareFrame(11);
		this->submit([&] (const Vulkan::CommandBuffer & commandBuffer) {
			census->recordBatch(commandBuffer, slots - 1, this->toneMapInput(), nullptr, true, nullptr, nullptr);
			/* Past the last slot: nothing. */
			census->recordBatch(commandBuffer, slots, this->toneMapInput(), nullptr, true, nullptr, nullptr);
		});

		census->harvest(0);
		auto report = census->snapshot().lastReport;
		EXPECT_EQ(report.frame, 10U);
		// Frame 11 was recorded with true before this harvest, so the flag, like the frame number,
		// must be kept with the slot and not read from the latest frame.
		EXPECT_FALSE(report.toneMapped);
		ASSERT_EQ(report.channelCount, 1U);
		expectEntry(report.entries[0], "SceneColour", Texels, Texels, SceneCounts);

		census->harvest(slots - 1);
		report = census->snapshot().lastReport;
		EXPECT_EQ(report.frame, 11U);
		EXPECT_TRUE(report.toneMapped);
		ASSERT_EQ(report.channelCount, 1U);
		expectEntry(report.entries[0], "SceneColour", Texels, Texels, ToneMapCounts);

		/* Harvested once: again, or past the last slot, changes nothing. */
		census->harvest(0);
		census->harvest(slots);
		const auto snapshot = census->snapshot();
		EXPECT_EQ(snapshot.lastReport.frame, 11U);
		EXPECT_EQ(snapshot.window.frames, 2U);
		EXPECT_EQ(snapshot.window.staleSlots, 0U);
	}

	TEST_F(OverflowCensusTest, ReadBacksLostOrOfAnotherFrameAreCountedStale)
	{
		auto census = this->makeCensus(true);

		/* Recorded twice before a harvest: the first read-back is lost. */
		census->prepareFrame(1);
		this->submit([&] (const Vulkan::CommandBuffer & commandBuffer) {
			census->recordBatch(commandBuffer, 0, this->sceneColour(), nullptr, false, nullptr, nullptr);
		});
		// Records into slot 0 again before it was harvested, which overwrites frame 1. The loss is
		// counted as one stale slot, and frame 2 is then counted normally.
		this->frame(*census, 2, 0, this->toneMapInput(), nullptr);

		auto snapshot = census->snapshot();
		EXPECT_EQ(snapshot.window.staleSlots, 1U);
		EXPECT_EQ(snapshot.window.frames, 1U);
		EXPECT_EQ(snapshot.lastReport.frame, 2U);
		expectEntry(snapshot.lastReport.entries[0], "SceneColour", Texels, Texels, ToneMapCounts);

		/* Recorded into a command buffer that never runs: the read-back still holds frame 2. */
		census->prepareFrame(3);
		{
			// Ended but not submitted, and gone with this scope, so the census believes that frame
			// 3 was recorded while the GPU wrote nothing.
			const Vulkan::CommandBuffer commandBuffer{m_pool};
			ASSERT_TRUE(commandBuffer.begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT));
			census->recordBatch(commandBuffer, 0, this->sceneColour(), nullptr, false, nullptr, nullptr);
			ASSERT_TRUE(commandBuffer.end());
		}
		// The slot waits for frame 3 but finds the data of frame 2. It has to be dropped as stale,
		// or frame 2 would enter the window twice.
		census->harvest(0);

		snapshot = census->snapshot();
		EXPECT_EQ(snapshot.window.staleSlots, 2U);
		EXPECT_EQ(snapshot.window.frames, 1U);
		EXPECT_EQ(snapshot.lastReport.frame, 2U);
	}
}
