#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "Graphics/IntermediateRenderTarget.hpp"
#include "Graphics/PostProcessEffect.hpp"
#include "Graphics/Renderer.hpp"
#include "Support/EffectDrawing.hpp"
#include "Support/TraceCapture.hpp"
#include "Tessaline/ShaderManager.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/DescriptorSetLayout.hpp"
#include "Vulkan/GraphicsPipeline.hpp"
#include "Vulkan/LayoutManager.hpp"
#include "Vulkan/PipelineLayout.hpp"
#include "Vulkan/ShaderStorageBufferObject.hpp"
#include "Vulkan/UniformBufferObject.hpp"

/*
 * The indirect effect contract on the renderer: an effect made only of the fullscreen-pass services draws the chain
 * colour scaled by its push constants and offset by its uniform block, read back against the same arithmetic on the
 * uploaded input; the named input layouts are shared; a fragment program that fails is named; the per-frame storage
 * ring keeps its slots; the defaults of the contract's slots.
 */

namespace Ovl::Graphics
{
	namespace
	{
		using Tests::Offscreen::EffectInputImages;
		using Tests::Offscreen::EffectInputs;
		using Tests::Offscreen::FloatImage;

		constexpr uint32_t Width{8};
		constexpr uint32_t Height{6};
		constexpr size_t Texels{static_cast< size_t >(Width) * Height};
		/* The interpolated vUV lands on the texel centres within float rounding, so the linear filter may take a sliver
		 * of a neighbour (which differs by an eighth: a flipped or shifted read is far outside this). */
		constexpr float SamplingTolerance{1.0F / 1024.0F};

		/* output = input × scale (push constants) + offset (uniform block of the frame slot), into a target of its own. */
		constexpr auto ScaleSource{R"(#version 450
layout(location = 0) in vec2 vUV;
layout(location = 0) out vec4 outColor;
layout(set = 0, binding = 0) uniform sampler2D uInput;
layout(set = 0, binding = 1) uniform Offset { vec4 offset; } uOffset;
layout(push_constant) uniform Scale { vec4 scale; } pc;
void main () { outColor = texture(uInput, vUV) * pc.scale + uOffset.offset; }
)"};

		/* An effect of the services alone; its create can be told to fail after it made everything. */
		class ScaleEffect final : public IndirectPostProcessEffect
		{
			public:

				explicit ScaleEffect (Renderer & renderer) noexcept : IndirectPostProcessEffect{renderer} { }

				~ScaleEffect () override { this->destroy(); }

				bool
				create (uint32_t width, uint32_t height) override
				{
					++creates;

					auto & renderer = this->renderer();
					m_inputLayout = this->getInputLayout(1, 1);
					const Vulkan::PipelineLayout::PushConstantRanges ranges{VkPushConstantRange{VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof(scale)}};
					m_pipelineLayout = m_inputLayout != nullptr ? renderer.layoutManager().getPipelineLayout({m_inputLayout}, ranges) : nullptr;

					if ( m_pipelineLayout == nullptr
						|| !m_target.create(renderer, width, height, VK_FORMAT_R16G16B16A16_SFLOAT, "PostProcessEffectTestScale", VK_IMAGE_USAGE_TRANSFER_SRC_BIT) )
					{
						return false;
					}

					m_pipeline = this->createFullscreenPipeline(this->label(), "PostProcessEffectTestScale", {"PostProcessEffectTestScaleFS", ScaleSource}, m_pipelineLayout, m_target);
					m_offsets = this->createPerFrameUniformBuffers(sizeof(offset), this->label(), "PostProcessEffectTestOffset");
					m_sets = this->createPerFrameDescriptorSets(m_inputLayout, this->label(), "PostProcessEffectTestScale");

					return m_pipeline != nullptr && !m_offsets.empty() && !m_sets.empty() && !failCreate;
				}

				void
				destroy () noexcept override
				{
					++destroys;
					m_sets.clear();
					m_offsets.clear();
					m_pipeline.reset();
					m_target.destroy();
				}

				[[nodiscard]]
				EffectSlot
				slot () const noexcept override
				{
					return EffectSlot::Custom;
				}

				const Vulkan::TextureInterface &
				execute (const Vulkan::CommandBuffer & commandBuffer, const Vulkan::TextureInterface & input, const FrameContext & /*context*/) override
				{
					const auto frame = this->renderer().currentFrameIndex();
					const auto & set = *m_sets[frame];

					if ( !updateUniformBufferData(*m_offsets[frame], offset.data(), sizeof(offset)) || !set.writeCombinedImageSampler(0, input) || !set.writeUniformBufferObject(1, *m_offsets[frame]) )
					{
						ADD_FAILURE() << "The effect's set could not be written.";

						return input;
					}

					recordFullscreenPass(commandBuffer, m_target, *m_pipeline, *m_pipelineLayout, set, scale.data(), sizeof(scale));

					return m_target;
				}

				/* A pass on the target's framebuffer that names no target to write. */
				void
				recordOverNoTarget (const Vulkan::CommandBuffer & commandBuffer) const
				{
					recordFullscreenPass(commandBuffer, *m_target.framebuffer(), std::span< const IntermediateRenderTarget * const >{}, *m_pipeline, *m_pipelineLayout,
						*m_sets[this->renderer().currentFrameIndex()], scale.data(), sizeof(scale));
				}

				[[nodiscard]] const IntermediateRenderTarget & target () const noexcept { return m_target; }

				[[nodiscard]] size_t perFrameBuffers () const noexcept { return m_offsets.size(); }

				[[nodiscard]] size_t perFrameSets () const noexcept { return m_sets.size(); }

				std::array< float, 4 > scale{2.0F, 0.5F, 1.0F, 0.0F};
				std::array< float, 4 > offset{0.25F, 0.0F, -1.0F, 1.0F};
				bool failCreate{false};
				int creates{0};
				int destroys{0};

			private:

				IntermediateRenderTarget m_target;
				std::shared_ptr< Vulkan::DescriptorSetLayout > m_inputLayout;
				std::shared_ptr< Vulkan::PipelineLayout > m_pipelineLayout;
				std::shared_ptr< Vulkan::GraphicsPipeline > m_pipeline;
				std::vector< std::unique_ptr< Vulkan::UniformBufferObject > > m_offsets;
				std::vector< std::unique_ptr< Vulkan::DescriptorSet > > m_sets;
		};

		/* An effect that only answers a slot: the defaults of everything else. */
		class SlotEffect final : public IndirectPostProcessEffect
		{
			public:

				SlotEffect (Renderer & renderer, EffectSlot slot) noexcept : IndirectPostProcessEffect{renderer}, m_slot{slot} { }

				bool create (uint32_t /*width*/, uint32_t /*height*/) override { return true; }

				void destroy () noexcept override { }

				[[nodiscard]] EffectSlot slot () const noexcept override { return m_slot; }

			private:

				EffectSlot m_slot;
		};

		class PostProcessEffectTest : public Tests::Offscreen::EffectTest
		{
			protected:

				PostProcessEffectTest () noexcept : EffectTest{Width, Height} { }

				void
				SetUp () override
				{
					EffectTest::SetUp();

					/* Every texel distinct, in eighths a half float holds exactly, so a flipped or shifted read shows. */
					FloatImage color{Width, Height, Base::PixelFactory::ChannelMode::RGBA};

					for ( uint32_t y = 0; y < Height; ++y )
					{
						for ( uint32_t x = 0; x < Width; ++x )
						{
							color.setPixel(x, y, Base::PixelFactory::Color< float >{static_cast< float >(x) / 8.0F, static_cast< float >(y) / 8.0F, static_cast< float >(x + y) / 4.0F, 1.0F});
						}
					}

					ASSERT_NO_FATAL_FAILURE(this->setInputs(EffectInputImages{
						.color = color,
						.depth = std::vector< float >(Texels, 1.0F),
						.normals = FloatImage{Width, Height, Base::PixelFactory::ChannelMode::RGBA}}));
				}

				/* The effect executed over the inputs' colour, read back. */
				FloatImage
				execute (ScaleEffect & effect)
				{
					return this->drawOwnTarget([&] (const Vulkan::CommandBuffer & commandBuffer, const EffectInputs & inputs) -> const Vulkan::TextureInterface & {
						return effect.execute(commandBuffer, inputs.color(), IndirectPostProcessEffect::FrameContext{});
					});
				}
		};
	}

	TEST_F(PostProcessEffectTest, AnEffectOfTheServicesAloneDrawsItsPassOverTheWholeTargetTheRightWayUp)
	{
		ScaleEffect effect{this->renderer()};
		ASSERT_TRUE(effect.create(Width, Height));
		EXPECT_EQ(effect.perFrameBuffers(), this->renderer().framesInFlight());
		EXPECT_EQ(effect.perFrameSets(), this->renderer().framesInFlight());

		const auto drawn = this->execute(effect);
		ASSERT_EQ(drawn.width(), Width);
		ASSERT_EQ(drawn.height(), Height);

		const auto & input = m_inputs->values().color;

		for ( size_t texel = 0; texel < Texels; ++texel )
		{
			for ( size_t channel = 0; channel < 4; ++channel )
			{
				const auto expected = input.data()[texel * 4 + channel] * effect.scale[channel] + effect.offset[channel];
				ASSERT_NEAR(drawn.data()[texel * 4 + channel], expected, SamplingTolerance) << "texel " << texel << ", channel " << channel;
			}
		}

		/* The next frame's values reach the pass: the block is written again, not kept from the first one. */
		effect.offset = {0.0F, 0.0F, 0.0F, 0.5F};
		effect.scale = {1.0F, 1.0F, 1.0F, 1.0F};
		const auto again = this->execute(effect);
		ASSERT_EQ(again.width(), Width);
		EXPECT_NEAR(again.data()[3], input.data()[3] + 0.5F, SamplingTolerance);
		EXPECT_NEAR(again.data()[(Texels - 1) * 4], input.data()[(Texels - 1) * 4], SamplingTolerance);
	}

	TEST_F(PostProcessEffectTest, ResizeDestroysThenCreatesAndAFailedCreateLeavesNothingBehind)
	{
		ScaleEffect effect{this->renderer()};
		ASSERT_TRUE(effect.create(Width, Height));

		ASSERT_TRUE(effect.resize(Width / 2, Height / 2));
		EXPECT_EQ(effect.destroys, 1);
		EXPECT_EQ(effect.creates, 2);
		EXPECT_EQ(effect.target().width(), Width / 2);
		EXPECT_EQ(effect.target().height(), Height / 2);

		effect.failCreate = true;
		EXPECT_FALSE(effect.resize(Width, Height));
		EXPECT_EQ(effect.destroys, 2);
		EXPECT_EQ(effect.creates, 3);

		/* What the failed create made is the effect's to release: destroy() leaves it holding nothing. */
		effect.destroy();
		EXPECT_FALSE(effect.target().isCreated());
		EXPECT_EQ(effect.perFrameBuffers(), 0U);
		EXPECT_EQ(effect.perFrameSets(), 0U);
	}

	/* The input layouts are named by their counts and made once for all effects. */
	TEST_F(PostProcessEffectTest, InputLayoutsAreNamedByTheirCountsAndSharedThroughTheLayoutManager)
	{
		SlotEffect first{this->renderer(), EffectSlot::Custom};
		SlotEffect second{this->renderer(), EffectSlot::Fog};

		struct Case
		{
			uint32_t samplers;
			uint32_t buffers;
			const char * name;
		};

		for ( const auto & [samplers, buffers, name] : std::array< Case, 3 >{{{2, 0, "PostProcess_2Sampler"}, {0, 1, "PostProcess_0Sampler_1UBO"}, {3, 2, "PostProcess_3Sampler_2UBO"}}} )
		{
			SCOPED_TRACE(name);

			const auto layout = first.getInputLayout(samplers, buffers);
			ASSERT_NE(layout, nullptr);
			EXPECT_EQ(layout->name(), name);
			EXPECT_EQ(second.getInputLayout(samplers, buffers), layout);
			EXPECT_EQ(this->renderer().layoutManager().getDescriptorSetLayout(name), layout);

			const auto & bindings = layout->bindings();
			ASSERT_EQ(bindings.size(), samplers + buffers);

			for ( uint32_t index = 0; index < samplers + buffers; ++index )
			{
				EXPECT_EQ(bindings[index].binding, index);
				EXPECT_EQ(bindings[index].descriptorType, index < samplers ? VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER : VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER);
				EXPECT_EQ(bindings[index].descriptorCount, 1U);
				EXPECT_EQ(bindings[index].stageFlags, static_cast< VkShaderStageFlags >(VK_SHADER_STAGE_FRAGMENT_BIT));
			}
		}
	}

	/* The pipeline service: the fixed state of a fullscreen pass, one blend state per attachment, at most eight. */
	TEST_F(PostProcessEffectTest, FullscreenPipelinesHaveTheFixedStateAndRefuseANinthAttachment)
	{
		ScaleEffect effect{this->renderer()};
		ASSERT_TRUE(effect.create(Width, Height));

		const auto & renderer = this->renderer();
		const auto vertex = effect.getFullscreenVertexShader();
		ASSERT_NE(vertex, nullptr);

		const auto fragment = this->renderer().shaderManager().getShaderModuleFromSourceCode(renderer.device(), "PostProcessEffectTestScaleFS", Tessaline::ShaderType::FragmentShader, ScaleSource);
		const auto layout = this->renderer().layoutManager().getPipelineLayout({effect.getInputLayout(1, 1)},
			Vulkan::PipelineLayout::PushConstantRanges{VkPushConstantRange{VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, 16}});
		const auto & target = effect.target();

		const auto pipeline = effect.createFullscreenPipeline("Test", "PostProcessEffectTestState", vertex, fragment, layout, target);
		ASSERT_NE(pipeline, nullptr);
		EXPECT_EQ(pipeline->inputAssemblyState().topology, VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST);
		EXPECT_EQ(pipeline->rasterizationState().cullMode, static_cast< VkCullModeFlags >(VK_CULL_MODE_NONE));
		EXPECT_EQ(pipeline->depthStencilState().depthTestEnable, VK_FALSE);
		EXPECT_EQ(pipeline->depthStencilState().depthWriteEnable, VK_FALSE);
		EXPECT_EQ(pipeline->multisampleState().rasterizationSamples, VK_SAMPLE_COUNT_1_BIT);
		ASSERT_EQ(pipeline->colorBlendAttachments().size(), 1U);
		EXPECT_EQ(pipeline->colorBlendAttachments()[0].blendEnable, VK_FALSE);
		EXPECT_TRUE(pipeline->hasDynamicState(VK_DYNAMIC_STATE_VIEWPORT));
		EXPECT_TRUE(pipeline->hasDynamicState(VK_DYNAMIC_STATE_SCISSOR));

		/* Past eight attachments the length error is raised before anything is made. */
		EXPECT_THROW(static_cast< void >(effect.createFullscreenPipeline("Test", "PostProcessEffectTestNine", vertex, fragment, layout, target.renderPass(), Width, Height, 9)), std::length_error);

		/* A target that holds nothing has no pass to make a pipeline for. */
		const IntermediateRenderTarget empty;
		EXPECT_EQ(effect.createFullscreenPipeline("Test", "PostProcessEffectTestEmpty", vertex, fragment, layout, empty), nullptr);
	}

	/* A fragment program is compiled by its name and source; one that does not compile gives no stage and no pipeline,
	 * and the Error under the effect's tag names it (the effect that draws above is made of a sound one). */
	TEST_F(PostProcessEffectTest, AFragmentProgramThatDoesNotCompileIsNamedUnderTheEffectsTagAndMakesNoPipeline)
	{
		ScaleEffect effect{this->renderer()};
		ASSERT_TRUE(effect.create(Width, Height));

		constexpr auto Tag{"PostProcessEffectTestTag"};
		const auto layout = this->renderer().layoutManager().getPipelineLayout({effect.getInputLayout(1, 1)},
			Vulkan::PipelineLayout::PushConstantRanges{VkPushConstantRange{VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, 16}});
		const IndirectPostProcessEffect::FragmentProgram sound{"PostProcessEffectTestScaleFS", ScaleSource};
		const IndirectPostProcessEffect::FragmentProgram broken{"PostProcessEffectTestBrokenFS",
			"#version 450\nlayout(location = 0) out vec4 outColor;\nvoid main () { outColor = undeclaredThing; }\n"};
		const std::string failure{"Failed to compile the fragment program 'PostProcessEffectTestBrokenFS' !"};

		{
			Tests::TraceCapture traces;
			EXPECT_EQ(effect.compileFragmentProgram(Tag, broken), nullptr);
			EXPECT_EQ(effect.createFullscreenPipeline(Tag, "PostProcessEffectTestBroken", broken, layout, effect.target()), nullptr);
			EXPECT_EQ(effect.createFullscreenPipeline(Tag, "PostProcessEffectTestBroken", broken, layout, effect.target().renderPass(), Width, Height, 1), nullptr);
			EXPECT_EQ(traces.count(Base::Severity::Error, Tag, failure), 3U);
		}

		{
			Tests::TraceCapture traces;
			EXPECT_NE(effect.compileFragmentProgram(Tag, sound), nullptr);
			EXPECT_NE(effect.createFullscreenPipeline(Tag, "PostProcessEffectTestSound", sound, layout, effect.target()), nullptr);
			EXPECT_EQ(traces.countStarting(Base::Severity::Error, Tag, ""), 0U);
		}

		/* A target that holds nothing has no pass to make a pipeline for. */
		const IntermediateRenderTarget empty;
		EXPECT_EQ(effect.createFullscreenPipeline(Tag, "PostProcessEffectTestEmpty", sound, layout, empty), nullptr);
	}

	/* The storage ring of the passes that upload a block per frame: filled up to the frames in flight, each set holding
	 * its buffer; a call on a ring that is whole, or that lost a slot, keeps the buffers the GPU may still read. */
	TEST_F(PostProcessEffectTest, StorageBufferRingsFillUpToTheFramesInFlightAndKeepTheSlotsTheyHold)
	{
		auto & renderer = this->renderer();
		auto & layoutManager = renderer.layoutManager();
		constexpr auto LayoutName{"PostProcessEffectTestStorageRing"};
		constexpr auto Tag{"PostProcessEffectTestTag"};
		constexpr uint64_t Bytes{256};

		if ( layoutManager.getDescriptorSetLayout(LayoutName) == nullptr )
		{
			auto layout = layoutManager.prepareNewDescriptorSetLayout(LayoutName);
			ASSERT_NE(layout, nullptr);
			ASSERT_TRUE(layout->declare(VkDescriptorSetLayoutBinding{2, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr}));
			ASSERT_TRUE(layoutManager.createDescriptorSetLayout(layout));
		}

		const auto layout = layoutManager.getDescriptorSetLayout(LayoutName);
		ASSERT_NE(layout, nullptr);

		const auto frames = std::max(renderer.framesInFlight(), 1U);
		std::vector< std::unique_ptr< Vulkan::ShaderStorageBufferObject > > buffers;
		std::vector< std::unique_ptr< Vulkan::DescriptorSet > > sets;

		ASSERT_TRUE(IndirectPostProcessEffect::createPerFrameStorageBuffers(renderer, Bytes, layout, 2, buffers, sets, Tag, "TestRing"));
		ASSERT_EQ(buffers.size(), frames);
		ASSERT_EQ(sets.size(), frames);

		for ( const auto & buffer : buffers )
		{
			EXPECT_EQ(buffer->bytes(), Bytes);
		}

		std::vector< const void * > held;

		for ( const auto & buffer : buffers )
		{
			held.emplace_back(buffer.get());
		}

		ASSERT_TRUE(IndirectPostProcessEffect::createPerFrameStorageBuffers(renderer, Bytes, layout, 2, buffers, sets, Tag, "TestRing"));
		ASSERT_EQ(buffers.size(), frames);

		for ( size_t frame = 0; frame < frames; ++frame )
		{
			EXPECT_EQ(buffers[frame].get(), held[frame]) << "frame " << frame << " of a whole ring";
		}

		buffers.pop_back();
		sets.pop_back();
		ASSERT_TRUE(IndirectPostProcessEffect::createPerFrameStorageBuffers(renderer, Bytes, layout, 2, buffers, sets, Tag, "TestRing"));
		ASSERT_EQ(buffers.size(), frames);
		ASSERT_EQ(sets.size(), frames);
		EXPECT_NE(buffers.back(), nullptr);
		EXPECT_NE(sets.back(), nullptr);

		for ( size_t frame = 0; frame + 1 < frames; ++frame )
		{
			EXPECT_EQ(buffers[frame].get(), held[frame]) << "frame " << frame << " of a ring that lost its last slot";
		}

		/* Without a layout no slot is made, and the Error names the ring. */
		std::vector< std::unique_ptr< Vulkan::ShaderStorageBufferObject > > noBuffers;
		std::vector< std::unique_ptr< Vulkan::DescriptorSet > > noSets;
		Tests::TraceCapture traces;

		EXPECT_FALSE(IndirectPostProcessEffect::createPerFrameStorageBuffers(renderer, Bytes, nullptr, 2, noBuffers, noSets, Tag, "TestRing"));
		EXPECT_TRUE(noBuffers.empty());
		EXPECT_TRUE(noSets.empty());
		EXPECT_EQ(traces.count(Base::Severity::Error, Tag, "Failed to create the descriptor set of storage buffer 'TestRing' for frame 0 !"), 1U);
	}

	/* With no target to write, nothing is recorded: the framebuffer given keeps what it holds. */
	TEST_F(PostProcessEffectTest, AFullscreenPassOverNoTargetRecordsNothing)
	{
		ScaleEffect effect{this->renderer()};
		ASSERT_TRUE(effect.create(Width, Height));
		ASSERT_EQ(this->execute(effect).width(), Width);

		const auto kept = this->drawOwnTarget([&] (const Vulkan::CommandBuffer & commandBuffer, const EffectInputs &) -> const Vulkan::TextureInterface & {
			effect.recordOverNoTarget(commandBuffer);

			return effect.target();
		});

		/* Still the effect's own drawing: a pass would have cleared the target to zeros and drawn without an input bound. */
		const auto & input = m_inputs->values().color;
		ASSERT_EQ(kept.width(), Width);

		for ( size_t channel = 0; channel < 4; ++channel )
		{
			EXPECT_NEAR(kept.data()[(Texels - 1) * 4 + channel], input.data()[(Texels - 1) * 4 + channel] * effect.scale[channel] + effect.offset[channel], SamplingTolerance);
		}
	}

	TEST_F(PostProcessEffectTest, UniformBlocksTakeWritesThatFitAndRefuseLongerOnes)
	{
		SlotEffect effect{this->renderer(), EffectSlot::Custom};
		const auto buffers = effect.createPerFrameUniformBuffers(16, "Test", "PostProcessEffectTestBlock");
		ASSERT_EQ(buffers.size(), this->renderer().framesInFlight());

		for ( const auto & buffer : buffers )
		{
			EXPECT_EQ(buffer->bytes(), 16U);
		}

		const std::array< float, 8 > values{1.0F, 2.0F, 3.0F, 4.0F, 5.0F, 6.0F, 7.0F, 8.0F};
		EXPECT_TRUE(IndirectPostProcessEffect::updateUniformBufferData(*buffers.front(), values.data(), 16));
		/* Longer than the buffer: it would run past the buffer's memory. */
		EXPECT_FALSE(IndirectPostProcessEffect::updateUniformBufferData(*buffers.front(), values.data(), sizeof(values)));
	}

	/* The defaults of the contract's slots, and what an overlay driven the wrong way does. */
	TEST_F(PostProcessEffectTest, TheContractsDefaultsHoldForAnEffectThatOverridesOnlyItsSlot)
	{
		for ( uint32_t value = 0; value < EffectSlotCount; ++value )
		{
			const SlotEffect effect{this->renderer(), static_cast< EffectSlot >(value)};
			EXPECT_EQ(effect.runsAfterToneMapping(), value == 18) << to_cstring(effect.slot());
		}

		SlotEffect effect{this->renderer(), EffectSlot::LensFlare};
		EXPECT_TRUE(effect.isEnabled());
		EXPECT_FALSE(effect.isCreated());
		EXPECT_FALSE(effect.hasFailed());
		EXPECT_EQ(effect.ownerStack(), nullptr);
		EXPECT_STREQ(effect.label(), "Effect");

		/* Without a stack, enabling only stores the flag. */
		effect.enable(false);
		EXPECT_FALSE(effect.isEnabled());
		effect.enable(true);
		EXPECT_TRUE(effect.isEnabled());

		for ( const bool required : {effect.requiresDepth(), effect.requiresHDR(), effect.requiresNormals(), effect.requiresMaterialProperties(), effect.requiresAlbedo(),
			effect.requiresVelocity(), effect.requiresJitter(), effect.requiresRayTracing(), effect.requiresLightSet(), effect.requiresCloudVolumes(),
			effect.producesOverlay(), effect.usesSharedDenoise(), effect.providesOcclusionLane(), effect.consumesOcclusionLane(), effect.consumesCloudTransmittance()} )
		{
			EXPECT_FALSE(required);
		}

		const IndirectPostProcessEffect::FrameContext context{};
		const auto combine = effect.combineContribution(context);
		EXPECT_EQ(combine.name, nullptr);
		EXPECT_EQ(combine.textureCount, 0U);
		EXPECT_EQ(combine.textures[0].texture, nullptr);
		EXPECT_FALSE(combine.needsDepth || combine.needsNormals || combine.needsMaterialProperties || combine.needsAlbedo);
		EXPECT_EQ(combine.dynamicsCount, 0U);
		EXPECT_EQ(combine.dynamics[1][3], 0.0F);
		EXPECT_TRUE(combine.code.empty());

		const auto denoise = effect.denoiseContribution(context);
		EXPECT_EQ(denoise.name, nullptr);
		EXPECT_EQ(denoise.source, nullptr);
		EXPECT_EQ(denoise.targetA, nullptr);
		EXPECT_FALSE(denoise.needsDepth || denoise.needsNormals);
		EXPECT_TRUE(denoise.code.empty());
		EXPECT_TRUE(effect.radianceTargets().empty());

		const Tests::TraceCapture traces;
		const auto & returned = this->drawOwnTarget([&] (const Vulkan::CommandBuffer & commandBuffer, const EffectInputs & inputs) -> const Vulkan::TextureInterface & {
			const auto & chain = effect.execute(commandBuffer, inputs.color(), context);
			EXPECT_EQ(&chain, &inputs.color());

			return chain;
		});
		EXPECT_EQ(returned.width(), Width);
		EXPECT_EQ(traces.count(Base::Severity::Error, IndirectPostProcessEffect::TracerTag,
			"execute() called on an overlay effect — the PostProcessor must drive it through the combine pass !"), 1U);
	}
}
