/*
 * Draws the visible sources of a scene's lights as additive sprites. Each frame the lights are
 * gathered into a list relative to the camera, copied into that frame's storage buffer, bound with
 * the depth inputs and drawn with one instance per glint. The list is the shared state: its size
 * gives the bytes uploaded and the instances drawn. The pass is recorded even when nothing can be
 * drawn, because the combine adds its target regardless.
 */
#include "LightGlints.hpp"
#include "LightGlints.Shaders.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>
#include <optional>
#include <string>

#include "Graphics/RenderTarget/Abstract.hpp"
#include "Graphics/Renderer.hpp"
#include "Graphics/ViewMatricesInterface.hpp"
#include "Graphics/ViewReconstructionGLSL.hpp"
#include "Scenes/Component/PointLight.hpp"
#include "Scenes/Component/SpotLight.hpp"
#include "Scenes/LightSet.hpp"
#include "Tracer.hpp"
#include "Vulkan/Buffer.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/UniformBufferObject.hpp"

namespace Ovl::Graphics::Effects::Lighting
{
	using namespace LightGlintsShaders;

	namespace
	{
		using Vector3 = Base::Math::Vector< 3, float >;

		constexpr auto VertexShaderName{"LG_Glints_VS"};
		constexpr auto FragmentShaderName{"LG_Glints_FS"};
		// This and the next constant reach the shaders as text through constantsGLSL(), so a
		// change here needs no edit in the GLSL.
		constexpr float MaxChainRadiance{60000.0F};
		constexpr float FootprintPerSourcePixel{0.4F};

		/** @brief "#version 450", then the two constants in six decimals. */
		[[nodiscard]]
		std::string
		constantsGLSL ()
		{
			std::array< char, 160 > text{};
			// Six decimals turn 0.4 into 0.400000, while a constant below 0.0000005 would print as
			// zero. The text now takes about 110 of the 160 characters; a longer one would be cut
			// off.
			static_cast< void >(std::snprintf(text.data(), text.size(), "#version 450\n\nconst float MaxChainRadiance = %f;\nconst float FootprintPerSourcePixel = %f;\n\n",
				static_cast< double >(MaxChainRadiance), static_cast< double >(FootprintPerSourcePixel)));

			return text.data();
		}

		[[nodiscard]]
		std::string
		vertexSource ()
		{
			std::string body{VertexBody};
			// The 6 is the length of the placeholder, which must stay in the body: replace()
			// throws when find() has no match. It sits ahead of main(), as GLSL wants declarations
			// before their use.
			body.replace(body.find("%PUSH%"), 6, std::string{PushBlock} + std::string{SpriteVertexGLSL});

			return constantsGLSL() + body;
		}

		[[nodiscard]]
		std::string
		fragmentSource ()
		{
			// Sampler binding 1 and uniform block binding 2 repeat the numbers listed in create().
			// The helper functions come before the body that calls them.
			return constantsGLSL() + "layout(set = 0, binding = 1) uniform sampler2D depthTexture;\n\n" + ViewReconstructionGLSL::uniformBlockGLSL(0, 2)
				+ ViewReconstructionGLSL::conversionFunctionsGLSL() + ViewReconstructionGLSL::matrixFastFunctionsGLSL() + PushBlock + FragmentBody;
		}

		/** @brief A unit direction, a tiny or huge one scaled by its largest component first; empty for a zero or broken one. */
		[[nodiscard]]
		std::optional< Vector3 >
		unitDirection (Vector3 direction) noexcept
		{
			const float squared = direction[0] * direction[0] + direction[1] * direction[1] + direction[2] * direction[2];

			// Squaring can underflow or overflow although the direction is usable: (0, 0, -1e-30)
			// squares to 0, but divided by its largest component it becomes (0, 0, -1). The
			// negated comparison also sends NaN this way.
			if ( !(squared >= std::numeric_limits< float >::min()) || !std::isfinite(squared) )
			{
				const float largest = std::max({std::abs(direction[0]), std::abs(direction[1]), std::abs(direction[2])});

				if ( !(largest > 0.0F) || !std::isfinite(largest) )
				{
					return std::nullopt;
				}

				direction = direction / largest;
			}

			return direction.normalized();
		}
	}

	uint32_t
	LightGlints::capacityFor (uint32_t glints) noexcept
	{
		// Powers of two keep reallocations few as the list grows: 256 gives 256, 257 gives 512.
		// gatherGlints() stops at 65536, well within what bit_ceil can represent.
		return glints <= MinimumCapacity ? MinimumCapacity : std::bit_ceil(glints);
	}

	LightGlints::PushConstants
	LightGlints::pushConstantsOf (const Base::Math::Matrix< 4, float > & projection, const Base::Math::Matrix< 4, float > & rotation, uint32_t width, uint32_t height, float preExposure) noexcept
	{
		PushConstants push;
		// The view must carry no translation, since the glint positions are already relative to
		// the camera.
		push.viewProjection = projection * rotation;
		// The absolute value drops the sign of a flipped axis and the floor keeps the division
		// finite. A projection term of 2 gives a tangent of 0.5.
		push.viewport = {static_cast< float >(width), static_cast< float >(height), 1.0F / std::max(1e-6F, std::abs(projection(0, 0))), 1.0F / std::max(1e-6F, std::abs(projection(1, 1)))};
		// Sigma stays between 0.7 and 24 px, so a sprite's half-size lies between 2.45 and 84 px.
		// A zero, negative or non-finite pre-exposure counts as 1, which leaves the glints
		// unscaled.
		push.footprint = {0.7F, 3.5F, 24.0F, std::isfinite(preExposure) && preExposure > 0.0F ? preExposure : 1.0F};
		push.occlusion = {0.25F, 0.005F, 0.0F, 0.0F};

		return push;
	}

	LightGlints::LightGlints (Renderer & renderer) noexcept
		: IndirectPostProcessEffect{renderer}
	{

	}

	LightGlints::~LightGlints ()
	{
		this->destroy();
	}

	bool
	LightGlints::create (uint32_t width, uint32_t height)
	{
		// The binding numbers and stages must agree with the GLSL and with the writes in
		// recordOverlayPasses().
		SpritePassDescription description{
			.tag = TracerTag,
			.targetName = "LG_Glints",
			.setName = "LG_DescSet",
			.bindings = {{0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_VERTEX_BIT, nullptr}, {1, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr},
				{2, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr}},
			.pushConstantBytes = sizeof(PushConstants),
			.vertexName = VertexShaderName,
			.vertexSource = vertexSource(),
			.fragmentName = FragmentShaderName,
			.fragmentSource = fragmentSource(),
			.targetFailure = "Failed to create the glint target !",
			.layoutFailure = "Unable to create the descriptor set layout !",
			.pipelineFailure = "Unable to create the glint pipeline !"
		};

		return m_pass.create(*this, width, height, description);
	}

	void
	LightGlints::destroy () noexcept
	{
		// The pass goes before the buffers, because its descriptor sets refer to them.
		m_pass.destroy();
		m_buffers.clear();
		m_glints.clear();
		m_capacity = 0;
	}

	void
	LightGlints::gatherGlints (const Scenes::LightSet & lightSet, uint32_t slot, const Base::Math::Vector< 3, float > & cameraPosition)
	{
		m_glints.clear();
		uint64_t skipped{0};

		const auto append = [&] (const Vector3 & position, float area, const std::array< float, 4 > & axis, const Vector3 & color, float intensity) {
			// Point lights are walked first, so on overflow the spot lights are the first to lose
			// their place.
			if ( m_glints.size() >= MaxGlints )
			{
				++skipped;

				return;
			}

			const auto relative = position - cameraPosition;
			m_glints.push_back({{relative[0], relative[1], relative[2], area}, axis, {color[0] * intensity, color[1] * intensity, color[2] * intensity, 0.0F}});
		};

		{
			// The lock covers just the walk over the lights; the warning and the upload happen
			// after its release.
			const std::lock_guard< std::mutex > lock{lightSet.mutex()};

			for ( const auto & light : lightSet.pointLights() )
			{
				const float area = light->visibleSourceAreaForRendering(slot);
				const float intensity = light->intensityForRendering(slot);

				// A NaN area or intensity fails these comparisons, so it never reaches the GPU.
				if ( area > 0.0F && light->isActiveForRendering(slot) && std::isfinite(intensity) && intensity > 0.0F )
				{
					append(light->positionForRendering(slot), area, {0.0F, 0.0F, 0.0F, 0.0F}, light->colorForRendering(slot), intensity);
				}
			}

			for ( const auto & light : lightSet.spotLights() )
			{
				const float area = light->visibleSourceAreaForRendering(slot);
				const float intensity = light->intensityForRendering(slot);

				// Written as negations so that NaN skips the light, as in the point-light test.
				if ( !(area > 0.0F) || !light->isActiveForRendering(slot) || !std::isfinite(intensity) || !(intensity > 0.0F) )
				{
					continue;
				}

				// A spot light without a usable direction is dropped, because the shader needs the
				// axis to tell whether the source faces the camera.
				if ( const auto direction = unitDirection(light->directionForRendering(slot)); direction.has_value() )
				{
					append(light->positionForRendering(slot), area, {(*direction)[0], (*direction)[1], (*direction)[2], 1.0F}, light->colorForRendering(slot), intensity);
				}
			}
		}

		if ( skipped > 0 && !m_overflowWarned )
		{
			TraceWarning{TracerTag} << skipped << " light glints over the " << MaxGlints << " a frame draws are skipped.";
		}

		// Follows the latest frame: a run of overflowing frames warns once, and a frame that fits
		// arms the warning again.
		m_overflowWarned = skipped > 0;
	}

	bool
	LightGlints::uploadGlints (uint32_t frame)
	{
		auto & renderer = this->renderer();
		const auto count = static_cast< uint32_t >(m_glints.size());

		// Capacity grows but does not shrink before destroy(), so a shorter list reuses the
		// buffers.
		if ( m_capacity < count || m_buffers.empty() )
		{
			const auto capacity = capacityFor(count);
			// Collected apart from the members, so a failed creation leaves the former buffers and
			// capacity in place.
			std::vector< std::unique_ptr< Vulkan::Buffer > > buffers;

			for ( uint32_t index = 0; index < renderer.framesInFlight(); ++index )
			{
				auto buffer = std::make_unique< Vulkan::Buffer >(renderer.device(), 0, static_cast< VkDeviceSize >(capacity) * sizeof(GlintData), VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, true);

				if ( !buffer->createOnHardware() )
				{
					TraceError{TracerTag} << "Unable to create a buffer of " << capacity << " glints !";

					return false;
				}

				buffers.emplace_back(std::move(buffer));
			}

			// Frames still in flight may be reading the old buffers, so they are retired for later
			// destruction instead of being freed here.
			for ( auto & previous : m_buffers )
			{
				renderer.deferredDestructor().retireObject(std::move(previous));
			}

			m_buffers = std::move(buffers);
			m_capacity = capacity;
		}

		if ( frame >= m_buffers.size() )
		{
			return false;
		}

		// Writes the used part alone: 300 glints take 14400 of the 24576 bytes that a capacity of
		// 512 holds. An empty list succeeds without a write.
		return m_glints.empty() || m_buffers[frame]->writeData({m_glints.data(), 0, m_glints.size() * sizeof(GlintData)});
	}

	void
	LightGlints::recordOverlayPasses (const Vulkan::CommandBuffer & commandBuffer, const Vulkan::TextureInterface & /*input*/, const FrameContext & context)
	{
		const auto frame = this->renderer().currentFrameIndex();
		const auto target = this->renderer().mainRenderTarget();
		PushConstants push;

		// recordGlintPass() takes its instance count from this list, so an early exit must not
		// leave last frame's glints in it.
		m_glints.clear();

		if ( context.lightSet == nullptr || context.depth == nullptr || context.viewReconstruction == nullptr || target == nullptr || m_pass.set(frame) == nullptr )
		{
			// Still recorded, so that the target is cleared and the combine does not add glints of
			// an earlier frame.
			this->recordGlintPass(commandBuffer, nullptr, push);

			return;
		}

		const auto slot = context.renderStateIndex;
		const auto & viewMatrices = target->viewMatrices();

		this->gatherGlints(*context.lightSet, slot, viewMatrices.position(slot));

		const Vulkan::DescriptorSet * set{nullptr};

		if ( !m_glints.empty() )
		{
			const auto & frameSet = *m_pass.set(frame);
			// The upload has to come first, as it may replace the buffer whose handle is written
			// next. A failure anywhere stops the chain and leaves the set null, which reduces the
			// pass to a clear.
			const bool bound = this->uploadGlints(frame)
				&& frameSet.writeStorageBuffer(0, {m_buffers[frame]->handle(), 0, m_buffers[frame]->bytes()})
				&& frameSet.writeCombinedImageSampler(1, *context.depth)
				&& frameSet.writeUniformBufferObject(2, *context.viewReconstruction);

			if ( bound )
			{
				set = &frameSet;
				// The size is the glint target's own, since sigma and the sprite offsets are in
				// its pixels.
				push = pushConstantsOf(viewMatrices.unjitteredProjectionMatrix(slot), viewMatrices.viewMatrix(slot, true, 0), m_pass.target().width(), m_pass.target().height(), context.preExposure);
			}
			else
			{
				TraceError{TracerTag} << "Unable to bind the inputs of the light glints !";
			}
		}

		this->recordGlintPass(commandBuffer, set, push);
	}

	void
	LightGlints::recordGlintPass (const Vulkan::CommandBuffer & commandBuffer, const Vulkan::DescriptorSet * set, const PushConstants & pushConstants) const
	{
		m_pass.record(commandBuffer, set, &pushConstants, sizeof(PushConstants), static_cast< uint32_t >(m_glints.size()));
	}

	IndirectPostProcessEffect::CombineContribution
	LightGlints::combineContribution (const FrameContext & /*context*/) const
	{
		CombineContribution contribution;
		contribution.name = "glints";
		contribution.textures[0] = {"Tex", &m_pass.target()};
		contribution.textureCount = 1;
		// Added rather than blended, so a cleared target leaves the colour unchanged. The
		// sampler's name joins "glints" and "Tex".
		contribution.code = "\tov_Color.rgb += texture(glintsTex, vUV).rgb;\n";

		return contribution;
	}
}
