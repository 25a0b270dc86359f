/*
 * Post-processing costs at 1280×720 on lavapipe, without the validation layer, each against a peer doing the same
 * work in the same run, every iteration recorded, submitted and waited for on a fence:
 * - the HDR camera's frame tail: the post-processor's grab pass taking the RGBA16F scene colour, the chain with the
 *   tone mapper the camera brings (automatic exposure: the luminance chain, the adaptation, the read-back and the
 *   tone-mapping pass), then the post-processor's direct program writing the result into the swap-chain image in the
 *   final composite's pass; against a vkCmdCopyImage of the same scene colour and a fullscreen triangle writing a
 *   constant into the same image through the same pass. Goal: within 3× the peer. That peer is a floor: it meters
 *   nothing and maps nothing. The scene target's depth, which the renderer's grab also copies when the target has one,
 *   is left out of both sides.
 * - the same frame tail against a peer doing the same work: the same copy, the copy reduced to one average by a chain
 *   of linear blits halving it down to one texel (that texel read back to the host, as the tone mapper reads its
 *   metering back), and one fullscreen pass in the same composite pass that samples the HDR texel, scales it by the
 *   exposure the average asks for (the tone mapper's key value and range) and applies the same ACES fit (Narkowicz's)
 *   and display encoding as the tone mapper. Both sides' displayed texel is checked, before any timing, against the
 *   one computed on the CPU. Its ratio is printed for reference, beside the floor's goal.
 * - the overflow census of eight RGBA16F 1280×720 channels (the scene colour, the tone-map input and six noted
 *   targets), prepared, recorded and harvested as the renderer does every frame; against a compute pass that reads the
 *   same texels of the same eight images and sums them into one value. Goal: within 1.5× the peer.
 * Every case runs 5 repetitions, those of all cases in random order unless the command line says otherwise (lavapipe
 * runs on every core, so a load that comes and goes on the machine falls on both sides of a pair alike); the medians of
 * their real times are reported, then each pair's ratio, ours over the peer's, with its goal.
 */

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "MedianRatios.hpp"
#include "RendererBenchHarness.hpp"
#include "Audio/Manager.hpp"
#include "Base/HalfFloat.hpp"
#include "Base/PixelFactory/Color.hpp"
#include "Graphics/ComputePrograms.hpp"
#include "Graphics/Effects/Camera/ToneMapping.hpp"
#include "Graphics/GrabPass.hpp"
#include "Graphics/IntermediateRenderTarget.hpp"
#include "Graphics/OverflowCensus.hpp"
#include "Graphics/PostProcessStack.hpp"
#include "Graphics/PostProcessor.hpp"
#include "Graphics/Renderer.hpp"
#include "Graphics/RenderTarget/SwapChain.hpp"
#include "Scenes/Component/Camera.hpp"
#include "Scenes/Scene.hpp"
#include "Support/EntityDoubles.hpp"
#include "Support/GPUEnvironment.hpp"
#include "Support/ImageReadback.hpp"
#include "Support/RendererTesting.hpp"
#include "Tessaline/ShaderManager.hpp"
#include "Vulkan/Buffer.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/CommandPool.hpp"
#include "Vulkan/ComputePipeline.hpp"
#include "Vulkan/DescriptorPool.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/DescriptorSetLayout.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/Framebuffer.hpp"
#include "Vulkan/GraphicsPipeline.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/LayoutManager.hpp"
#include "Vulkan/PipelineLayout.hpp"
#include "Vulkan/Queue.hpp"
#include "Vulkan/Sync/BufferMemoryBarrier.hpp"
#include "Vulkan/Sync/Fence.hpp"
#include "Vulkan/Sync/ImageMemoryBarrier.hpp"
#include "Vulkan/Sync/MemoryBarrier.hpp"
#include "Vulkan/SynchInfo.hpp"

namespace
{
	using namespace Ovl;

	constexpr uint32_t Width{1280};
	constexpr uint32_t Height{720};
	constexpr uint32_t Texels{Width * Height};
	constexpr uint32_t ChannelCount{Graphics::OverflowCensusChannelCount};
	constexpr uint32_t WorkgroupSide{16};
	constexpr double MinimumTime{0.5};
	constexpr auto HalfFloat{VK_FORMAT_R16G16B16A16_SFLOAT};
	constexpr VkImageSubresourceRange ColourRange{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};

	/* The scene colour: a bright HDR grey-orange, well inside the half-float range. */
	constexpr std::array< float, 4 > SceneColour{2.0F, 1.0F, 0.5F, 1.0F};
	/* Its luminance (Rec. 709 weights): what the automatic exposure meters once adapted. */
	constexpr float SceneLuminance{0.2126F * SceneColour[0] + 0.7152F * SceneColour[1] + 0.0722F * SceneColour[2]};

	/* Channel i of the census holds (0.25 (i + 1), 0.5, 0.125, 1): every sum the peer makes is exact. */
	[[nodiscard]]
	constexpr std::array< float, 4 >
	channelColour (uint32_t channel) noexcept
	{
		return {0.25F * static_cast< float >(channel + 1), 0.5F, 0.125F, 1.0F};
	}

	/* What the peer's one value comes to over the eight channels: each workgroup adds its 256 texels' red, green and blue. */
	[[nodiscard]]
	constexpr uint32_t
	expectedPeerTotal () noexcept
	{
		uint32_t total = 0;

		for ( uint32_t channel = 0; channel < ChannelCount; ++channel )
		{
			const auto colour = channelColour(channel);
			total += static_cast< uint32_t >((colour[0] + colour[1] + colour[2]) * WorkgroupSide * WorkgroupSide) * (Width / WorkgroupSide) * (Height / WorkgroupSide);
		}

		return total;
	}

	static_assert(Width % WorkgroupSide == 0 && Height % WorkgroupSide == 0, "the peer's sums are exact for whole workgroups only");

	/* The peer's fullscreen stage: a constant colour. */
	constexpr auto ConstantFragmentSource{R"(#version 450
layout(location = 0) in vec2 vUV;
layout(location = 0) out vec4 outColor;
void main ()
{
	outColor = vec4(0.25, 0.5, 0.75, 1.0);
}
)"};

	/* The peer of the census: the census's workgroups and texel fetches, the three colour channels summed in the
	 * subgroup, the subgroups' sums in the workgroup, one atomic addition a workgroup. */
	constexpr auto SummingSource{R"(#version 450
#extension GL_KHR_shader_subgroup_arithmetic : require

layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;

layout(set = 0, binding = 0) uniform sampler2D sourceImage;

layout(std430, set = 0, binding = 1) buffer Total
{
	uint value;
} total;

layout(push_constant) uniform SumExtent
{
	uint width;
	uint height;
} extent;

shared float subgroupSums[256];

void main ()
{
	const uvec2 texel = gl_GlobalInvocationID.xy;
	float sum = 0.0;

	if ( texel.x < extent.width && texel.y < extent.height )
	{
		const vec3 colour = texelFetch(sourceImage, ivec2(texel), 0).rgb;

		sum = colour.r + colour.g + colour.b;
	}

	sum = subgroupAdd(sum);

	if ( subgroupElect() )
	{
		subgroupSums[gl_SubgroupID] = sum;
	}

	memoryBarrierShared();
	barrier();

	if ( gl_LocalInvocationIndex == 0u )
	{
		float workgroupSum = 0.0;

		for ( uint index = 0u; index < gl_NumSubgroups; ++index )
		{
			workgroupSum += subgroupSums[index];
		}

		atomicAdd(total.value, uint(workgroupSum));
	}
}
)"};

	using BenchHarness::GPUWork;

	/* Commands the library does not wrap (the viewport and scissor states, a clear to a colour past 1), through the loader:
	 * volk's pointers are private to the library. */
	struct LoaderCommands
	{
		PFN_vkCmdSetViewport setViewport{nullptr};
		PFN_vkCmdSetScissor setScissor{nullptr};
		PFN_vkCmdClearColorImage clearColorImage{nullptr};
	};

	[[nodiscard]]
	LoaderCommands
	loaderCommands (Tests::RendererHarness & engine)
	{
		const auto getInstanceProcAddr = engine.platform().platform().vulkanLoader().getInstanceProcAddr();
		const auto instance = engine.platform().instance().handle();

		return {
			reinterpret_cast< PFN_vkCmdSetViewport >(getInstanceProcAddr(instance, "vkCmdSetViewport")),
			reinterpret_cast< PFN_vkCmdSetScissor >(getInstanceProcAddr(instance, "vkCmdSetScissor")),
			reinterpret_cast< PFN_vkCmdClearColorImage >(getInstanceProcAddr(instance, "vkCmdClearColorImage"))
		};
	}

	/* A colour image filled with one colour (unclamped) and left in that layout (for the scene colour, the attachment layout). */
	bool
	clearInto (GPUWork & work, const LoaderCommands & commands, Vulkan::Image & image, VkImageLayout from, VkImageLayout to, const std::array< float, 4 > & colour)
	{
		const bool done = work.run([&] (const Vulkan::CommandBuffer & commandBuffer) {
			commandBuffer.pipelineBarrier(Vulkan::Sync::ImageMemoryBarrier{image.handle(), VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, VK_ACCESS_TRANSFER_WRITE_BIT, from,
				VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, ColourRange}, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
			const VkClearColorValue value{.float32 = {colour[0], colour[1], colour[2], colour[3]}};
			commands.clearColorImage(commandBuffer.handle(), image.handle(), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &value, 1, &ColourRange);
			commandBuffer.pipelineBarrier(Vulkan::Sync::ImageMemoryBarrier{image.handle(), VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_TRANSFER_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
				VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, to, ColourRange}, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT);

			return true;
		});

		if ( done )
		{
			image.setCurrentLayout(to);
		}

		return done;
	}

	/* A peer's fullscreen pass through the effect services, for the render pass of the final composite: the shared vertex
	 * stage, the peer's fragment stage, one triangle. */
	class CompositePass : public Graphics::IndirectPostProcessEffect
	{
		public:

			[[nodiscard]]
			Graphics::EffectSlot
			slot () const noexcept override
			{
				return Graphics::EffectSlot::Custom;
			}

		protected:

			CompositePass (Graphics::Renderer & renderer, const Vulkan::Framebuffer & framebuffer, const LoaderCommands & commands) noexcept
				: IndirectPostProcessEffect{renderer}, m_framebuffer{framebuffer}, m_commands{commands}
			{

			}

			/* The pipeline of the fragment stage of that source on that layout; false when a step fails. */
			bool
			createPipeline (const char * name, const char * fragmentSource, const std::shared_ptr< Vulkan::PipelineLayout > & layout, uint32_t width, uint32_t height)
			{
				auto & renderer = this->renderer();
				const auto vertex = this->getFullscreenVertexShader();
				const auto fragment = renderer.shaderManager().getShaderModuleFromSourceCode(renderer.device(), std::string{name} + "FS", Tessaline::ShaderType::FragmentShader, fragmentSource);

				if ( layout == nullptr || vertex == nullptr || fragment == nullptr )
				{
					return false;
				}

				/* The service takes a render pass as the effects hold theirs; the pipeline only reads it. */
				m_pipeline = this->createFullscreenPipeline(this->label(), name, vertex, fragment, layout, std::const_pointer_cast< Vulkan::RenderPass >(m_framebuffer.renderPass()), width, height, 1);

				return m_pipeline != nullptr;
			}

			/* The pipeline bound; then, after what the caller binds and pushes, the triangle over the whole target. */
			void
			bindPipeline (const Vulkan::CommandBuffer & commandBuffer) const
			{
				commandBuffer.bind(*m_pipeline);
			}

			void
			drawTriangle (const Vulkan::CommandBuffer & commandBuffer, uint32_t width, uint32_t height) const
			{
				const VkViewport viewport{0.0F, 0.0F, static_cast< float >(width), static_cast< float >(height), 0.0F, 1.0F};
				const VkRect2D scissor{{0, 0}, {width, height}};
				m_commands.setViewport(commandBuffer.handle(), 0, 1, &viewport);
				m_commands.setScissor(commandBuffer.handle(), 0, 1, &scissor);
				commandBuffer.draw(3, 1, 0, 0);
			}

			void
			releasePipeline () noexcept
			{
				m_pipeline.reset();
			}

		private:

			const Vulkan::Framebuffer & m_framebuffer;
			LoaderCommands m_commands;
			std::shared_ptr< Vulkan::GraphicsPipeline > m_pipeline;
	};

	/* The floor's pass: a constant colour. */
	class ConstantPass final : public CompositePass
	{
		public:

			ConstantPass (Graphics::Renderer & renderer, const Vulkan::Framebuffer & framebuffer, const LoaderCommands & commands) noexcept
				: CompositePass{renderer, framebuffer, commands}
			{

			}

			~ConstantPass () override { this->destroy(); }

			bool
			create (uint32_t width, uint32_t height) override
			{
				return this->createPipeline("PostProcessingBenchConstant", ConstantFragmentSource, this->renderer().layoutManager().getPipelineLayout({}), width, height);
			}

			void
			destroy () noexcept override
			{
				this->releasePipeline();
			}

			/* The triangle, inside the pass being recorded. */
			void
			draw (const Vulkan::CommandBuffer & commandBuffer, uint32_t width, uint32_t height) const
			{
				this->bindPipeline(commandBuffer);
				this->drawTriangle(commandBuffer, width, height);
			}
	};

	/* The same-work peer's fullscreen stage: the HDR texel scaled by the exposure its average asks for, through the ACES
	 * fit and the display gamma the tone mapper applies (1 when the output encodes sRGB on write). */
	constexpr auto ExposedACESFragmentSource{R"(#version 450
layout(location = 0) in vec2 vUV;
layout(location = 0) out vec4 outColor;

layout(set = 0, binding = 0) uniform sampler2D uScene;
layout(set = 0, binding = 1) uniform sampler2D uAverage;

layout(push_constant) uniform Exposure
{
	float exposure;
	float keyValue;
	float minExposure;
	float maxExposure;
	float gamma;
} pc;

vec3 acesFit (vec3 x)
{
	return clamp(x * (2.51 * x + 0.03) / (x * (2.43 * x + 0.59) + 0.14), 0.0, 1.0);
}

void main ()
{
	vec3 hdr = textureLod(uScene, vUV, 0.0).rgb;
	float average = dot(texelFetch(uAverage, ivec2(0), 0).rgb, vec3(0.2126, 0.7152, 0.0722));
	float x = clamp(pc.keyValue / max(average, 0.001), pc.minExposure, pc.maxExposure);
	vec3 mapped = acesFit(hdr * pc.exposure * x);

	outColor = vec4(pc.gamma != 1.0 ? pow(mapped, vec3(1.0 / pc.gamma)) : mapped, 1.0);
}
)"};

	/* What the same-work peer's pass pushes: the tone mapper's exposure settings and its output gamma. */
	struct ExposurePush
	{
		float exposure;
		float keyValue;
		float minExposure;
		float maxExposure;
		float gamma;
	};

	/* The ACES fit of the tone mapper, on the CPU. */
	[[nodiscard]]
	float
	acesFit (float x) noexcept
	{
		return std::clamp(x * (2.51F * x + 0.03F) / (x * (2.43F * x + 0.59F) + 0.14F), 0.0F, 1.0F);
	}

	/*
	 * The texel both sides of the frame tail show for the scene colour, computed here: exposed as its own luminance asks
	 * (the key value over it, held in the range), through the ACES fit, encoded for the swap chain (sRGB when its format
	 * encodes on write, else the gamma), red, green and blue from 0 to 1.
	 */
	[[nodiscard]]
	std::array< float, 3 >
	expectedDisplayedTexel (const ExposurePush & push, VkFormat swapChainFormat) noexcept
	{
		const float scale = push.exposure * std::clamp(push.keyValue / std::max(SceneLuminance, 0.001F), push.minExposure, push.maxExposure);
		const bool encodes = Graphics::Effects::Camera::ToneMapping::encodesSRGB(swapChainFormat);
		std::array< float, 3 > texel{};

		for ( size_t index = 0; index < texel.size(); ++index )
		{
			const float mapped = acesFit(SceneColour[index] * scale);
			texel[index] = encodes ? Base::PixelFactory::linearToSRGB(mapped) : std::pow(mapped, 1.0F / push.gamma);
		}

		return texel;
	}

	/* Within two steps of an 8-bit channel (the half-float metering and the hardware's encoding round on the way). */
	[[nodiscard]]
	bool
	closeTexels (const std::array< float, 3 > & shown, const std::array< float, 3 > & expected) noexcept
	{
		return std::ranges::all_of(std::array{0, 1, 2}, [&] (int index) { return std::abs(shown[index] - expected[index]) <= 2.0F / 255.0F; });
	}

	[[nodiscard]]
	std::string
	describeTexel (const std::array< float, 3 > & texel)
	{
		return "(" + std::to_string(texel[0]) + ", " + std::to_string(texel[1]) + ", " + std::to_string(texel[2]) + ")";
	}

	/*
	 * The same-work peer of the frame tail, through the effect services: the copy of the scene colour reduced to one
	 * average by linear blits halving it level by level (the sizes of the tone mapper's first level down to one texel),
	 * that texel read back, and the exposed ACES pass in the render pass of the final composite.
	 */
	class ExposedACESPass final : public CompositePass
	{
		public:

			ExposedACESPass (Graphics::Renderer & renderer, const Vulkan::Framebuffer & framebuffer, const Graphics::IntermediateRenderTarget & copy, const LoaderCommands & commands) noexcept
				: CompositePass{renderer, framebuffer, commands}, m_copy{copy}
			{

			}

			~ExposedACESPass () override { this->destroy(); }

			bool
			create (uint32_t width, uint32_t height) override
			{
				auto & renderer = this->renderer();

				for ( auto size = VkExtent2D{std::max(1U, width / 2), std::max(1U, height / 2)};; size = {std::max(1U, size.width / 2), std::max(1U, size.height / 2)} )
				{
					auto & level = *m_levels.emplace_back(std::make_unique< Graphics::IntermediateRenderTarget >());

					if ( !level.create(renderer, size.width, size.height, HalfFloat, "PostProcessingBenchAverage" + std::to_string(m_levels.size()), VK_IMAGE_USAGE_TRANSFER_SRC_BIT) )
					{
						return false;
					}

					if ( size.width == 1 && size.height == 1 )
					{
						break;
					}
				}

				m_readbacks = this->createTexelReadbacks(TexelBytes, "PostProcessingBench", "no average read-back", "no average read-back mapping");
				m_set = this->createSamplerSet({&m_copy, m_levels.back().get()}, "PostProcessingBench", "ExposedACESSet");
				m_layout = renderer.layoutManager().getPipelineLayout({this->getInputLayout(2, 0)}, {VkPushConstantRange{VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof(ExposurePush)}});

				return !m_readbacks.empty() && m_set != nullptr && this->createPipeline("PostProcessingBenchExposedACES", ExposedACESFragmentSource, m_layout, width, height);
			}

			void
			destroy () noexcept override
			{
				this->releasePipeline();
				m_set.reset();
				releaseTexelReadbacks(m_readbacks, TexelBytes);
				m_levels.clear();
			}

			/* From the copy, just written and made a transfer source, down to the last level's texel, copied into the
			 * read-back; the copy and every level are left in the shader read-only layout. */
			void
			recordAverage (const Vulkan::CommandBuffer & commandBuffer)
			{
				std::vector< VkImageMemoryBarrier > toTransfer;

				for ( const auto & level : m_levels )
				{
					toTransfer.push_back(barrier(*level->image(), VK_ACCESS_SHADER_READ_BIT, VK_ACCESS_TRANSFER_WRITE_BIT, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL));
				}

				/* The levels were last read by the pass and the read-back. */
				commandBuffer.pipelineBarrier(toTransfer, VK_PIPELINE_STAGE_TRANSFER_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);

				const Graphics::IntermediateRenderTarget * source = &m_copy;

				for ( const auto & level : m_levels )
				{
					const auto & destination = *level;
					VkImageBlit region{};
					region.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
					region.srcOffsets[1] = {static_cast< int32_t >(source->width()), static_cast< int32_t >(source->height()), 1};
					region.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
					region.dstOffsets[1] = {static_cast< int32_t >(destination.width()), static_cast< int32_t >(destination.height()), 1};
					commandBuffer.blitImage(*source->image(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, *destination.image(), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, region, VK_FILTER_LINEAR);

					/* The level just written is the next one's source, the last one the read-back's. */
					const auto written = barrier(*destination.image(), VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_TRANSFER_READ_BIT, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
					commandBuffer.pipelineBarrier(std::span{&written, 1}, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);

					source = &destination;
				}

				const auto & readback = *m_readbacks.front().buffer;
				VkBufferImageCopy region{};
				region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
				region.imageExtent = {1, 1, 1};
				commandBuffer.copyImageToBuffer(*m_levels.back()->image(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, readback, region);
				commandBuffer.pipelineBarrier(Vulkan::Sync::BufferMemoryBarrier{readback.handle(), VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_HOST_READ_BIT}, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT);

				std::vector< VkImageMemoryBarrier > toShaders{barrier(*m_copy.image(), VK_ACCESS_TRANSFER_READ_BIT, VK_ACCESS_SHADER_READ_BIT, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL)};

				for ( const auto & level : m_levels )
				{
					toShaders.push_back(barrier(*level->image(), VK_ACCESS_TRANSFER_READ_BIT, VK_ACCESS_SHADER_READ_BIT, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL));
				}

				commandBuffer.pipelineBarrier(toShaders, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
			}

			/* The triangle, inside the pass being recorded. */
			void
			draw (const Vulkan::CommandBuffer & commandBuffer, uint32_t width, uint32_t height, const ExposurePush & push) const
			{
				this->bindPipeline(commandBuffer);
				commandBuffer.bind(*m_set, *m_layout, VK_PIPELINE_BIND_POINT_GRAPHICS, 0);
				commandBuffer.pushConstants(*m_layout, VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof(push), &push);
				this->drawTriangle(commandBuffer, width, height);
			}

			/* The average colour the last completed frame read back. */
			[[nodiscard]]
			std::array< float, 3 >
			average () const
			{
				std::array< uint16_t, 4 > texel{};
				m_readbacks.front().read(texel.data(), TexelBytes);

				return {Base::halfToFloat(texel[0]), Base::halfToFloat(texel[1]), Base::halfToFloat(texel[2])};
			}

		private:

			static constexpr uint64_t TexelBytes{8};

			[[nodiscard]]
			static
			VkImageMemoryBarrier
			barrier (const Vulkan::Image & image, VkAccessFlags from, VkAccessFlags to, VkImageLayout oldLayout, VkImageLayout newLayout) noexcept
			{
				return {VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER, nullptr, from, to, oldLayout, newLayout, VK_QUEUE_FAMILY_IGNORED, VK_QUEUE_FAMILY_IGNORED, image.handle(), ColourRange};
			}

			const Graphics::IntermediateRenderTarget & m_copy;
			std::vector< std::unique_ptr< Graphics::IntermediateRenderTarget > > m_levels;
			std::vector< TexelReadback > m_readbacks;
			std::unique_ptr< Vulkan::DescriptorSet > m_set;
			std::shared_ptr< Vulkan::PipelineLayout > m_layout;
	};

	/*
	 * What the comparisons draw from, made once: the camera (HDR on, automatic exposure) on an entity of a scene, its
	 * stack holding the tone mapper the camera brings, the post-processor configured for the HDR swap-chain size, the
	 * RGBA16F scene colour in the attachment layout, the peers' copy target, constant pass and exposed ACES pass, the
	 * eight census channels.
	 */
	class Fixture final
	{
		public:

			explicit Fixture (Tests::RendererHarness & engine)
				: m_renderer{engine.renderer()},
				m_work{m_renderer}
			{
				m_error = this->prepare(loaderCommands(engine));
			}

			Fixture (const Fixture &) = delete;
			Fixture & operator= (const Fixture &) = delete;

			~Fixture ()
			{
				if ( const auto device = m_renderer.device(); device != nullptr )
				{
					device->waitIdle("PostProcessingBench");
				}

				m_acesPass.reset();
				m_constantPass.reset();
				m_stack.reset();
				m_camera.reset();
				m_entity.reset();
				m_scene.reset();
			}

			/**
			 * The HDR camera's frame tail: the post-processor's grab of the scene colour (blitted, as it grabs an HDR
			 * scene), the chain with the camera's tone mapper, the direct program in the final composite's pass;
			 * submitted and waited for. False when a step failed.
			 */
			bool
			postProcessingFrame ()
			{
				auto & postProcessor = m_renderer.postProcessor();

				Graphics::GrabPass::Sources sources;
				sources.color = m_sceneColour.get();
				sources.colorLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
				sources.blitColor = true;

				Graphics::PostProcessor::SceneInputs scene;
				scene.camera = m_camera.get();

				return m_work.run([&] (const Vulkan::CommandBuffer & commandBuffer) {
					postProcessor.grabPass()->record(commandBuffer, sources);

					if ( !postProcessor.executeIndirectPostProcessEffects(commandBuffer, *m_stack, scene, Graphics::ChainPhase::Full) )
					{
						return false;
					}

					bool drawn = false;
					this->recordCompositePass(commandBuffer, [&] {
						drawn = postProcessor.executeDirectPostProcessEffects(commandBuffer, {});
					});

					return drawn;
				});
			}

			/* Its peer: the scene colour copied into the copy target, the constant triangle in the same pass; submitted and waited for. */
			bool
			peerFrame ()
			{
				return m_work.run([&] (const Vulkan::CommandBuffer & commandBuffer) {
					this->recordCopy(commandBuffer, VK_ACCESS_SHADER_READ_BIT, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
					this->recordCompositePass(commandBuffer, [&] {
						m_constantPass->draw(commandBuffer, Width, Height);
					});

					return true;
				});
			}

			/* Its same-work peer: the same copy, its average by the blit chain, read back, and the exposed ACES triangle in the same pass; submitted and waited for. */
			bool
			sameWorkPeerFrame ()
			{
				return m_work.run([&] (const Vulkan::CommandBuffer & commandBuffer) {
					this->recordCopy(commandBuffer, VK_ACCESS_TRANSFER_READ_BIT, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
					m_acesPass->recordAverage(commandBuffer);
					this->recordCompositePass(commandBuffer, [&] {
						m_acesPass->draw(commandBuffer, Width, Height, m_exposurePush);
					});

					return true;
				});
			}

			/* Empty when everything was made; else what was not. */
			[[nodiscard]]
			const std::string & error () const noexcept { return m_error; }

			[[nodiscard]] Graphics::Renderer & renderer () noexcept { return m_renderer; }
			[[nodiscard]] GPUWork & work () noexcept { return m_work; }
			[[nodiscard]] Graphics::PostProcessStack & stack () noexcept { return *m_stack; }
			[[nodiscard]] const std::array< Graphics::IntermediateRenderTarget, ChannelCount > & channels () const noexcept { return m_channels; }

		private:

			/* The scene colour copied into the copy target, the scene colour back in the attachment layout, the copy left for the next reader. */
			void
			recordCopy (const Vulkan::CommandBuffer & commandBuffer, VkAccessFlags copyAccess, VkImageLayout copyLayout) const
			{
				const auto & source = *m_sceneColour;
				const auto & copy = *m_copyTarget.image();
				const std::array< VkImageMemoryBarrier, 2 > before{{
					{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER, nullptr, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, VK_ACCESS_TRANSFER_READ_BIT,
						VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_QUEUE_FAMILY_IGNORED, VK_QUEUE_FAMILY_IGNORED, source.handle(), ColourRange},
					{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER, nullptr, VK_ACCESS_SHADER_READ_BIT, VK_ACCESS_TRANSFER_WRITE_BIT,
						VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_QUEUE_FAMILY_IGNORED, VK_QUEUE_FAMILY_IGNORED, copy.handle(), ColourRange}
				}};
				commandBuffer.pipelineBarrier(before, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);

				commandBuffer.copyImage(source, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, copy, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);

				const std::array< VkImageMemoryBarrier, 2 > after{{
					{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER, nullptr, VK_ACCESS_TRANSFER_READ_BIT, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
						VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_QUEUE_FAMILY_IGNORED, VK_QUEUE_FAMILY_IGNORED, source.handle(), ColourRange},
					{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER, nullptr, VK_ACCESS_TRANSFER_WRITE_BIT, copyAccess,
						VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, copyLayout, VK_QUEUE_FAMILY_IGNORED, VK_QUEUE_FAMILY_IGNORED, copy.handle(), ColourRange}
				}};
				commandBuffer.pipelineBarrier(after, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT);
			}

			/* The red, green and blue of the swap-chain image's middle texel (0 to 1), read back; NaN when it cannot be read. */
			[[nodiscard]]
			std::array< float, 3 >
			displayedTexel () const
			{
				const auto & swapChain = *m_renderer.swapChain();
				const auto pool = std::make_shared< Vulkan::CommandPool >(m_renderer.device(), m_renderer.device()->graphicsQueues().familyIndex(), false, true);
				constexpr auto Unread{std::numeric_limits< float >::quiet_NaN()};

				if ( !pool->createOnHardware() )
				{
					return {Unread, Unread, Unread};
				}

				const auto bytes = Tests::readImageLevel(pool, *m_renderer.graphicsQueue(), *swapChain.currentColorImage(), swapChain.finalColorLayout(), 0, 0);
				const size_t middle = (static_cast< size_t >(Height / 2) * Width + Width / 2) * 4;

				if ( bytes.size() < middle + 4 )
				{
					return {Unread, Unread, Unread};
				}

				const bool blueFirst = swapChain.colorFormat() == VK_FORMAT_B8G8R8A8_SRGB || swapChain.colorFormat() == VK_FORMAT_B8G8R8A8_UNORM;
				const auto channel = [&bytes, middle] (size_t index) { return static_cast< float >(bytes[middle + index]) / 255.0F; };

				return blueFirst ? std::array{channel(2), channel(1), channel(0)} : std::array{channel(0), channel(1), channel(2)};
			}

			/* The final composite's pass over the swap-chain image (it loads what is there), with the draws. */
			void
			recordCompositePass (const Vulkan::CommandBuffer & commandBuffer, const std::function< void () > & draws) const
			{
				const std::array< VkClearValue, 2 > clearValues{};

				commandBuffer.beginRenderPass(*m_compositeFramebuffer, VkRect2D{{0, 0}, {Width, Height}}, clearValues);
				draws();
				commandBuffer.endRenderPass();
			}

			[[nodiscard]]
			std::string
			prepare (const LoaderCommands & commands)
			{
				if ( !m_work.ready() )
				{
					return "no command buffer";
				}

				if ( commands.setViewport == nullptr || commands.setScissor == nullptr || commands.clearColorImage == nullptr )
				{
					return "a command is missing from the loader";
				}

				/* One empty frame: a swap-chain image acquired, it and its depth left in the composite pass's layouts. */
				if ( !m_renderer.beginFrame() )
				{
					return "the renderer did not begin a frame";
				}

				m_renderer.renderFrame(nullptr, nullptr, nullptr);
				m_renderer.device()->waitIdle("PostProcessingBench");

				const auto & swapChain = m_renderer.swapChain();

				if ( swapChain == nullptr || swapChain->postProcessFramebuffer() == nullptr || swapChain->width() != Width || swapChain->height() != Height )
				{
					return "no 1280x720 swap chain";
				}

				m_compositeFramebuffer = swapChain->postProcessFramebuffer();

				m_scene = std::make_unique< Scenes::Scene >(m_renderer, m_audio, "PostProcessingBench", 100.0F);
				m_entity = std::make_shared< Tests::EntityDouble >(*m_scene, "CameraNode");
				m_camera = std::make_shared< Scenes::Component::Camera >("Camera", *m_entity);
				m_camera->enableHDR(true);
				m_camera->autoExposure = true;

				m_stack = std::make_unique< Graphics::PostProcessStack >();

				if ( !m_stack->syncCameraEffects(m_camera.get(), m_renderer) || m_stack->cameraToneMapping() == nullptr )
				{
					return "the camera brought no tone mapper";
				}

				auto & postProcessor = m_renderer.postProcessor();

				if ( !postProcessor.usable() || !postProcessor.configure(m_renderer.mainRenderTarget(), true, false, false, false, false, false) || postProcessor.grabPass() == nullptr )
				{
					return "the post-processor was not configured";
				}

				m_sceneColour = std::make_shared< Vulkan::Image >(m_renderer.device(), VK_IMAGE_TYPE_2D, HalfFloat, VkExtent3D{Width, Height, 1},
					VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT);

				if ( !m_sceneColour->createOnHardware() || !clearInto(m_work, commands, *m_sceneColour, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, SceneColour) )
				{
					return "no scene colour";
				}

				/* The same-work peer reduces the copy: a blit source as well. */
				if ( !m_copyTarget.create(m_renderer, Width, Height, HalfFloat, "PostProcessingBenchCopy", VK_IMAGE_USAGE_TRANSFER_SRC_BIT) )
				{
					return "no copy target";
				}

				m_constantPass = std::make_unique< ConstantPass >(m_renderer, *m_compositeFramebuffer, commands);

				if ( !m_constantPass->create(Width, Height) )
				{
					return "no constant pass";
				}

				m_acesPass = std::make_unique< ExposedACESPass >(m_renderer, *m_compositeFramebuffer, m_copyTarget, commands);

				if ( !m_acesPass->create(Width, Height) )
				{
					return "no exposed ACES pass";
				}

				/* The tone mapper's exposure settings for this camera, and its gamma for an output of the swap chain's format. */
				const auto & toneMapping = *m_stack->cameraToneMapping();
				const auto resolved = toneMapping.resolveExposure(m_camera.get());
				const float gamma = Graphics::Effects::Camera::ToneMapping::outputGamma(toneMapping.parameters().gamma,
					Graphics::Effects::Camera::ToneMapping::outputFormatFor(swapChain->colorFormat()));
				m_exposurePush = {resolved.exposure, resolved.keyValue, resolved.minExposure, resolved.maxExposure, gamma};

				for ( uint32_t channel = 0; channel < ChannelCount; ++channel )
				{
					auto & target = m_channels[channel];

					if ( !target.create(m_renderer, Width, Height, HalfFloat, "CensusChannel" + std::to_string(channel)) ||
						!clearInto(m_work, commands, *target.image(), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, channelColour(channel)) )
					{
						return "no census channel " + std::to_string(channel);
					}
				}

				/* Two frames ahead of the timing: the direct program made, the metering read back once. */
				if ( !this->postProcessingFrame() || !this->postProcessingFrame() )
				{
					return "the first frames did not complete";
				}

				const auto metered = m_stack->cameraToneMapping()->meteredLuminance();

				if ( std::abs(metered - SceneLuminance) > 0.05F * SceneLuminance )
				{
					return "the tone mapper metered " + std::to_string(metered) + " nits, not the scene's " + std::to_string(SceneLuminance);
				}

				/* The tone-mapped frame and the same-work peer's show the texel computed here: the same work. */
				const auto expected = expectedDisplayedTexel(m_exposurePush, swapChain->colorFormat());

				if ( const auto shown = this->displayedTexel(); !closeTexels(shown, expected) )
				{
					return "the tone-mapped frame shows " + describeTexel(shown) + ", not " + describeTexel(expected);
				}

				if ( !this->peerFrame() || !this->sameWorkPeerFrame() )
				{
					return "the peers' first frames did not complete";
				}

				const auto average = m_acesPass->average();

				if ( !std::ranges::all_of(std::array{0, 1, 2}, [&average] (int index) { return std::abs(average[index] - SceneColour[index]) <= 1e-3F * SceneColour[index]; }) )
				{
					return "the blit chain averaged " + describeTexel(average) + ", not the scene colour";
				}

				if ( const auto shown = this->displayedTexel(); !closeTexels(shown, expected) )
				{
					return "the same-work peer shows " + describeTexel(shown) + ", not " + describeTexel(expected);
				}

				return {};
			}

			Graphics::Renderer & m_renderer;
			GPUWork m_work;
			Audio::Manager m_audio;
			std::unique_ptr< Scenes::Scene > m_scene;
			std::shared_ptr< Tests::EntityDouble > m_entity;
			std::shared_ptr< Scenes::Component::Camera > m_camera;
			std::unique_ptr< Graphics::PostProcessStack > m_stack;
			std::shared_ptr< Vulkan::Image > m_sceneColour;
			Graphics::IntermediateRenderTarget m_copyTarget;
			std::unique_ptr< ConstantPass > m_constantPass;
			std::unique_ptr< ExposedACESPass > m_acesPass;
			ExposurePush m_exposurePush{};
			const Vulkan::Framebuffer * m_compositeFramebuffer{nullptr};
			std::array< Graphics::IntermediateRenderTarget, ChannelCount > m_channels;
			std::string m_error;
	};

	/* The fixture of the program, made at its first use; null, with the benchmark skipped, when something was not made. */
	Fixture *
	fixture (benchmark::State & state)
	{
		return BenchHarness::sharedFixture< Fixture >(state, Width, Height);
	}

	/* Each iteration one frame of the fixture, the benchmark stopped with the message at the first that fails; the
	 * fixture, or null when it was not made or a frame failed. */
	Fixture *
	timeFrames (benchmark::State & state, bool (Fixture::*frame) (), const char * failure)
	{
		auto * bench = fixture(state);

		if ( bench == nullptr )
		{
			return nullptr;
		}

		for ( auto _ : state )
		{
			if ( !(bench->*frame)() )
			{
				state.SkipWithError(failure);

				return nullptr;
			}
		}

		state.SetItemsProcessed(state.iterations() * Texels);

		return bench;
	}

	void
	BM_GrabToneMappingAndDirectProgram (benchmark::State & state)
	{
		if ( auto * bench = timeFrames(state, &Fixture::postProcessingFrame, "the post-processing did not complete"); bench != nullptr )
		{
			state.counters["metered_nits"] = bench->stack().cameraToneMapping()->meteredLuminance();
		}
	}

	void
	BM_CopyAndConstantPass (benchmark::State & state)
	{
		timeFrames(state, &Fixture::peerFrame, "the copy and the pass did not complete");
	}

	void
	BM_CopyAverageAndExposedACESPass (benchmark::State & state)
	{
		timeFrames(state, &Fixture::sameWorkPeerFrame, "the copy, the average and the pass did not complete");
	}

	void
	BM_OverflowCensusOfEightChannels (benchmark::State & state)
	{
		auto * bench = fixture(state);

		if ( bench == nullptr )
		{
			return;
		}

		Graphics::OverflowCensus census;
		census.armed = true;

		if ( !census.create(bench->renderer()) )
		{
			state.SkipWithError("the census was not created");

			return;
		}

		/* The scene colour and the tone-map input are the first two channels; six noted targets the rest. */
		const auto & channels = bench->channels();
		std::vector< Graphics::IndirectPostProcessEffect::RadianceTarget > noted;
		const std::array< const char *, ChannelCount - 2 > labels{"Noted0", "Noted1", "Noted2", "Noted3", "Noted4", "Noted5"};

		for ( uint32_t index = 0; index < labels.size(); ++index )
		{
			noted.push_back({labels[index], &channels[index + 2]});
		}

		const auto slot = bench->renderer().currentFrameIndex();
		uint64_t frame = 0;

		for ( auto _ : state )
		{
			census.prepareFrame(++frame);
			census.noteRadianceTargets(noted);

			const bool done = bench->work().run([&] (const Vulkan::CommandBuffer & commandBuffer) {
				census.recordBatch(commandBuffer, slot, &channels[0], &channels[1], true, nullptr, nullptr);

				return true;
			});

			if ( !done )
			{
				state.SkipWithError("the census did not complete");

				census.destroy();

				return;
			}

			census.harvest(slot);
		}

		/* The last frame counted all eight channels, every texel of each. */
		const auto report = census.snapshot().lastReport;
		bool whole = report.valid && report.frame == frame && report.channelCount == ChannelCount;

		for ( uint32_t index = 0; whole && index < ChannelCount; ++index )
		{
			whole = report.entries[index].testedTexels == Texels && !report.entries[index].invalid;
		}

		census.destroy();

		if ( !whole )
		{
			state.SkipWithError("the census did not count the eight channels");

			return;
		}

		state.SetItemsProcessed(state.iterations() * Texels * ChannelCount);
	}

	/* The peer's pipeline, one set an image and the value it sums into (host-visible, to be checked). */
	class SummingPass final
	{
		public:

			explicit SummingPass (Fixture & bench)
			{
				auto & renderer = bench.renderer();
				const auto & device = renderer.device();

				auto layout = std::make_shared< Vulkan::DescriptorSetLayout >(device, "PostProcessingBenchSum");

				if ( !layout->declare({0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr}) ||
					!layout->declare({1, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr}) || !layout->createOnHardware() )
				{
					return;
				}

				m_pipelineLayout = std::make_shared< Vulkan::PipelineLayout >(device, "PostProcessingBenchSumLayout", Vulkan::PipelineLayout::SetLayouts{layout},
					Vulkan::PipelineLayout::PushConstantRanges{VkPushConstantRange{VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof(Extent)}});

				if ( !m_pipelineLayout->createOnHardware() )
				{
					return;
				}

				m_pipeline = Graphics::buildComputePipeline(renderer, "PostProcessingBench", m_pipelineLayout, "PostProcessingBenchSum_CS", SummingSource);
				m_total = std::make_unique< Vulkan::Buffer >(device, 0, sizeof(uint32_t), VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, true);
				m_total->setHostReadable(true);
				m_pool = std::make_shared< Vulkan::DescriptorPool >(device,
					std::vector< VkDescriptorPoolSize >{{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, ChannelCount}, {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, ChannelCount}}, ChannelCount);

				if ( m_pipeline == nullptr || !m_total->createOnHardware() || !m_pool->createOnHardware() )
				{
					return;
				}

				m_mappedTotal = static_cast< const uint32_t * >(m_total->mapMemory(0, sizeof(uint32_t)));

				for ( const auto & channel : bench.channels() )
				{
					auto set = std::make_unique< Vulkan::DescriptorSet >(m_pool, layout);

					if ( !set->create() || !set->writeCombinedImageSampler(0, channel) || !set->writeStorageBuffer(1, {m_total->handle(), 0, sizeof(uint32_t)}) )
					{
						return;
					}

					m_sets.push_back(std::move(set));
				}
			}

			SummingPass (const SummingPass &) = delete;
			SummingPass & operator= (const SummingPass &) = delete;

			~SummingPass ()
			{
				if ( m_mappedTotal != nullptr )
				{
					m_total->unmapMemory(0, sizeof(uint32_t));
				}
			}

			[[nodiscard]]
			bool ready () const noexcept { return m_sets.size() == ChannelCount && m_mappedTotal != nullptr; }

			/* The value cleared, one dispatch an image, the value made visible to the host. */
			void
			record (const Vulkan::CommandBuffer & commandBuffer) const
			{
				commandBuffer.fill(*m_total, 0, VK_WHOLE_SIZE, 0);
				commandBuffer.pipelineBarrier(Vulkan::Sync::MemoryBarrier{VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT},
					VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);
				commandBuffer.bind(*m_pipeline);

				const Extent extent{Width, Height};

				for ( const auto & set : m_sets )
				{
					commandBuffer.bind(*set, *m_pipelineLayout, VK_PIPELINE_BIND_POINT_COMPUTE, 0);
					commandBuffer.pushConstants(*m_pipelineLayout, VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof(extent), &extent);
					commandBuffer.dispatch(Width / WorkgroupSide, Height / WorkgroupSide, 1);
				}

				commandBuffer.pipelineBarrier(Vulkan::Sync::BufferMemoryBarrier{m_total->handle(), VK_ACCESS_SHADER_WRITE_BIT, VK_ACCESS_HOST_READ_BIT, VK_QUEUE_FAMILY_IGNORED, VK_QUEUE_FAMILY_IGNORED, 0, sizeof(uint32_t)},
					VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_PIPELINE_STAGE_HOST_BIT);
			}

			[[nodiscard]]
			uint32_t total () const noexcept { return *m_mappedTotal; }

		private:

			struct Extent
			{
				uint32_t width;
				uint32_t height;
			};

			std::shared_ptr< Vulkan::PipelineLayout > m_pipelineLayout;
			std::unique_ptr< Vulkan::ComputePipeline > m_pipeline;
			std::unique_ptr< Vulkan::Buffer > m_total;
			std::shared_ptr< Vulkan::DescriptorPool > m_pool;
			std::vector< std::unique_ptr< Vulkan::DescriptorSet > > m_sets;
			const uint32_t * m_mappedTotal{nullptr};
	};

	void
	BM_SummingPassOverEightChannels (benchmark::State & state)
	{
		auto * bench = fixture(state);

		if ( bench == nullptr )
		{
			return;
		}

		const SummingPass pass{*bench};

		if ( !pass.ready() )
		{
			state.SkipWithError("the summing pass was not made");

			return;
		}

		for ( auto _ : state )
		{
			const bool done = bench->work().run([&] (const Vulkan::CommandBuffer & commandBuffer) {
				pass.record(commandBuffer);

				return true;
			});

			if ( !done )
			{
				state.SkipWithError("the summing pass did not complete");

				return;
			}
		}

		/* Every texel of the eight images was read and added. */
		if ( pass.total() != expectedPeerTotal() )
		{
			state.SkipWithError(("the summing pass added " + std::to_string(pass.total()) + ", not " + std::to_string(expectedPeerTotal())).c_str());

			return;
		}

		state.SetItemsProcessed(state.iterations() * Texels * ChannelCount);
	}
}

BENCHMARK(BM_GrabToneMappingAndDirectProgram)->Unit(benchmark::kMillisecond)->MinTime(MinimumTime)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_CopyAndConstantPass)->Unit(benchmark::kMillisecond)->MinTime(MinimumTime)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_CopyAverageAndExposedACESPass)->Unit(benchmark::kMillisecond)->MinTime(MinimumTime)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_OverflowCensusOfEightChannels)->Unit(benchmark::kMillisecond)->MinTime(MinimumTime)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_SummingPassOverEightChannels)->Unit(benchmark::kMillisecond)->MinTime(MinimumTime)->ReportAggregatesOnly(true)->UseRealTime();

int
main (int argc, char ** argv)
{
	if ( !initializeWithDefaults(argc, argv, {"--benchmark_repetitions=5", "--benchmark_enable_random_interleaving=true"}) )
	{
		return 1;
	}

	MedianRatioReporter reporter{{
		{"BM_GrabToneMappingAndDirectProgram", "BM_CopyAndConstantPass", 3.0},
		{"BM_GrabToneMappingAndDirectProgram", "BM_CopyAverageAndExposedACESPass", 0.0, "the same work"},
		{"BM_OverflowCensusOfEightChannels", "BM_SummingPassOverEightChannels", 1.5}
	}};
	benchmark::RunSpecifiedBenchmarks(&reporter);
	reporter.printRatios();
	benchmark::Shutdown();

	return 0;
}
