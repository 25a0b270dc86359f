/*
 * Blurs the frame by its distance from a focus plane, in a chain of fullscreen passes. A 1 × 1
 * pass settles the focus distance, a half-size setup pass stores colour with a signed blur radius
 * in alpha (negative in front of the focus, positive behind), two dilations spread the near
 * radius, two gathers blur each side, and a full-size composite mixes them over the sharp input.
 * The two focus targets swap roles after each recorded frame, so that the focus can move smoothly
 * from its last value. create() builds targets, then pipelines, then descriptor sets; until that
 * has succeeded, execute() is to return its input.
 */
#include "DepthOfField.hpp"
#include "DepthOfField.Shaders.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "Graphics/Renderer.hpp"
#include "Graphics/ViewReconstructionGLSL.hpp"
#include "PrimaryServices.hpp"
#include "Scenes/Component/Camera.hpp"
#include "Settings.hpp"
#include "Tracer.hpp"
#include "Vulkan/Buffer.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/DescriptorSetLayout.hpp"
#include "Vulkan/Framebuffer.hpp"
#include "Vulkan/GraphicsPipeline.hpp"
#include "Vulkan/LayoutManager.hpp"
#include "Vulkan/PipelineLayout.hpp"

namespace Ovl::Graphics::Effects::Camera
{
	using namespace DepthOfFieldShaders;

	namespace
	{
		/* One texel of a focus target: the focus distance in red, the time it was written in green. */
		constexpr VkDeviceSize ReadbackBytes{8};

		// Two 32-bit floats make the 8 bytes of ReadbackBytes; the format and that size have to
		// change together.
		constexpr VkFormat FocusFormat{VK_FORMAT_R32G32_SFLOAT};
		// The setup target keeps a signed radius in pixels in its alpha, for instance -12.5, which
		// a normalised format would clamp.
		constexpr VkFormat ColorFormat{VK_FORMAT_R16G16B16A16_SFLOAT};
		// One channel is enough for the dilated near radius, which the shader has already made
		// positive.
		constexpr VkFormat RadiusFormat{VK_FORMAT_R16_SFLOAT};

		/* The view reconstruction follows the samplers of the focus and setup passes. */
		constexpr uint32_t FocusViewBinding{2};
		// The setup pass samples colour, depth and focus at 0 to 2, one more than the focus pass,
		// hence the different binding.
		constexpr uint32_t SetupViewBinding{3};

		// Mirrors OvFocusPush in the shader text member by member.
		struct FocusPush
		{
			float focusDistance;
			float autoFocusSpeed;
			float time;
			float texelSizeX;
			float texelSizeY;
			uint32_t flags;
		};

		// The shader multiplies focalLength and sensorWidth by 0.001, so they are in millimetres,
		// while the focus distance is in metres. The aperture is the f-number that divides the
		// focal length.
		struct SetupPush
		{
			float aperture;
			float focalLength;
			float sensorWidth;
			float targetWidth;
			float maxCoCRadius;
			float padding;
		};

		// One layout for both dilation directions: the direction vector picks the axis, and
		// extractFromAlpha tells whether the source is the setup target or an already extracted
		// radius.
		struct DilatePush
		{
			float texelSizeX;
			float texelSizeY;
			float directionX;
			float directionY;
			int32_t radius;
			uint32_t extractFromAlpha;
		};

		struct GatherPush
		{
			float texelSizeX;
			float texelSizeY;
			uint32_t sampleCount;
			uint32_t padding;
		};

		struct CompositePush
		{
			uint32_t nearFieldEnabled;
			uint32_t padding;
		};

		// This checks the sizes only. Swapping two members of the same size would still compile
		// and feed the shader wrong values.
		static_assert(sizeof(FocusPush) == 24 && sizeof(SetupPush) == 24 && sizeof(DilatePush) == 24 && sizeof(GatherPush) == 16 && sizeof(CompositePush) == 8, "The depth-of-field passes push 24, 24, 24, 16 and 8 bytes.");

		// Bits tested by the focus shader as 1u and 2u. They combine: 3 is a first frame with
		// autofocus on.
		constexpr uint32_t AutoFocusFlag{1};
		constexpr uint32_t ResetFlag{2};

		/** @brief A gather body with the shared push block and spiral pasted in. */
		[[nodiscard]]
		std::string
		gatherSource (const char * body)
		{
			std::string source{body};
			const auto marker = source.find("%PUSH%");

			// The 6 is the length of the marker. A body without the marker would make find()
			// return npos and replace() throw std::out_of_range.
			return source.replace(marker, 6, GatherPushBlock);
		}

		/** @brief Half a dimension, never below 1. */
		[[nodiscard]]
		constexpr uint32_t
		halved (uint32_t dimension) noexcept
		{
			// The floor matters for a dimension of 1, which would halve to 0, not a valid image
			// size; 1081 gives 540.
			return std::max(1U, dimension / 2);
		}

		/** @brief The texel size of a target. */
		[[nodiscard]]
		std::array< float, 2 >
		texelSize (const IntermediateRenderTarget & target) noexcept
		{
			return {1.0F / static_cast< float >(target.width()), 1.0F / static_cast< float >(target.height())};
		}
	}

	// A camera in the context supplies all five lens values and the parameters supply none; the
	// two are not mixed. The autofocus switch is loaded atomically, as it may be changed by
	// another thread.
	DepthOfField::Lens
	DepthOfField::frameLens (const Parameters & parameters, const FrameContext & context) noexcept
	{
		if ( const auto * camera = context.camera; camera != nullptr )
		{
			return {camera->aperture(), camera->focalLength(), camera->sensorWidth(), camera->focusDistance(), camera->autoFocus.load(std::memory_order_acquire)};
		}

		return {parameters.aperture, parameters.focalLength, parameters.sensorWidth, parameters.focusDistance, parameters.autoFocus};
	}

	DepthOfField::DepthOfField (Renderer & renderer) noexcept
		: IndirectPostProcessEffect{renderer}
	{

	}

	DepthOfField::~DepthOfField ()
	{
		this->destroy();
	}

	// Runs at each create(), so a changed setting is picked up when the effect is next created.
	// The sample count starts at 1 because the gather shaders divide by it. A speed of 0 freezes
	// the focus after its first frame, since the blend factor 1 - exp(0) is 0.
	void
	DepthOfField::readSettings ()
	{
		constexpr Parameters Defaults{};
		auto & settings = this->renderer().primaryServices().settings();

		m_parameters.maxCoCRadius = settings.getOrSetDefaultInRange< float >(MaxRadiusKey, Defaults.maxCoCRadius, 1.0F, 128.0F);
		m_parameters.sampleCount = settings.getOrSetDefaultInRange< uint32_t >(SampleCountKey, Defaults.sampleCount, 1, 256);
		m_parameters.autoFocusSpeed = settings.getOrSetDefaultInRange< float >(AutoFocusSpeedKey, Defaults.autoFocusSpeed, 0.0F, 100.0F, true);
		m_parameters.nearField = settings.getOrSetDefault< bool >(NearFieldKey, Defaults.nearField);
	}

	bool
	DepthOfField::create (uint32_t width, uint32_t height)
	{
		this->readSettings();

		// New focus targets hold no earlier focus. Clearing this makes the first execute() send
		// ResetFlag, and the shader then ignores the previous texel.
		m_historyValid = false;
		m_focusIndex = 0;

		if ( !this->createTargets(width, height) )
		{
			return false;
		}

		if ( !this->createPipelines() )
		{
			return false;
		}

		return this->createDescriptorSets();
	}

	bool
	DepthOfField::createTargets (uint32_t width, uint32_t height)
	{
		auto & renderer = this->renderer();

		/* The focus is copied out of them for the read-back. */
		for ( uint32_t index = 0; index < m_focus.size(); ++index )
		{
			// Two targets are needed because the focus pass reads the previous focus while it
			// writes the new one, and a pass cannot sample its own target that way.
			if ( !m_focus[index].create(renderer, 1, 1, FocusFormat, "DoF_Focus" + std::to_string(index), VK_IMAGE_USAGE_TRANSFER_SRC_BIT) )
			{
				TraceError{TracerTag} << "Failed to create DoF focus target #" << index << " !";

				return false;
			}
		}

		m_readbackSlots = this->createTexelReadbacks(ReadbackBytes, TracerTag, "Failed to create a focus readback slot !", "Failed to map a focus readback slot !");

		if ( m_readbackSlots.empty() )
		{
			return false;
		}

		m_measuredFocusDistance = 0.0F;

		// The setup, dilation and gather passes run at half size, a quarter of the pixels. Blur
		// radii, maxCoCRadius included, are therefore counted in half-size pixels: 10 here covers
		// about 20 in the output.
		const uint32_t halfWidth = halved(width);
		const uint32_t halfHeight = halved(height);

		/* The setup and the output can also be copied out, for captures and checks. */
		const struct
		{
			IntermediateRenderTarget & target;
			uint32_t width;
			uint32_t height;
			VkFormat format;
			const char * name;
			uint32_t usage;
			const char * failure;
		} targets[]{
			{m_setup, halfWidth, halfHeight, ColorFormat, "DoF_Setup", VK_IMAGE_USAGE_TRANSFER_SRC_BIT, "Failed to create DoF setup target !"},
			{m_dilateH, halfWidth, halfHeight, RadiusFormat, "DoF_DilateH", 0, "Failed to create DoF dilate H target !"},
			{m_dilateV, halfWidth, halfHeight, RadiusFormat, "DoF_DilateV", 0, "Failed to create DoF dilate V target !"},
			{m_farGather, halfWidth, halfHeight, ColorFormat, "DoF_FarGather", 0, "Failed to create DoF far gather target !"},
			{m_nearGather, halfWidth, halfHeight, ColorFormat, "DoF_NearGather", 0, "Failed to create DoF near gather target !"},
			{m_output, width, height, ColorFormat, "DoF_Output", VK_IMAGE_USAGE_TRANSFER_SRC_BIT, "Failed to create DoF output target !"}
		};

		// The target member is a reference, so create() acts on the effect's own member even
		// though the table's entries are const.
		for ( const auto & [target, targetWidth, targetHeight, format, name, usage, failure] : targets )
		{
			if ( !target.create(renderer, targetWidth, targetHeight, format, name, usage) )
			{
				TraceError{TracerTag} << failure;

				return false;
			}
		}

		return true;
	}

	bool
	DepthOfField::createPipelines ()
	{
		// The arguments count the samplers and the uniform buffers. They must match the bindings
		// declared in the shader text, as in the focus pass with two samplers and the view block.
		const auto focusInputs = this->getInputLayout(2, 1);
		const auto setupInputs = this->getInputLayout(3, 1);
		const auto oneSampler = this->getInputLayout(1, 0);
		const auto twoSamplers = this->getInputLayout(2, 0);
		const auto fourSamplers = this->getInputLayout(4, 0);

		if ( focusInputs == nullptr || setupInputs == nullptr || oneSampler == nullptr || twoSamplers == nullptr || fourSamplers == nullptr )
		{
			TraceError{TracerTag} << "Failed to get the descriptor set layouts !";

			return false;
		}

		auto & renderer = this->renderer();
		auto & layoutManager = renderer.layoutManager();
		// The range covers both the vertex and the fragment stage, and Vulkan requires a push to
		// name every stage of the range it touches, so pushes into these layouts must name both.
		const auto layout = [&] (const std::shared_ptr< Vulkan::DescriptorSetLayout > & inputs, uint32_t pushBytes) {
			return layoutManager.getPipelineLayout({inputs}, {VkPushConstantRange{VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, pushBytes}});
		};

		m_focusLayout = layout(focusInputs, sizeof(FocusPush));
		m_setupLayout = layout(setupInputs, sizeof(SetupPush));
		m_dilateLayout = layout(oneSampler, sizeof(DilatePush));
		m_farGatherLayout = layout(oneSampler, sizeof(GatherPush));
		m_nearGatherLayout = layout(twoSamplers, sizeof(GatherPush));
		m_compositeLayout = layout(fourSamplers, sizeof(CompositePush));

		if ( m_focusLayout == nullptr || m_setupLayout == nullptr || m_dilateLayout == nullptr || m_farGatherLayout == nullptr || m_nearGatherLayout == nullptr || m_compositeLayout == nullptr )
		{
			return false;
		}

		// The pipeline is made against the first focus target but also draws into the second; this
		// works because both are created with the same format and size.
		m_focusPipeline = this->createFullscreenPipeline(TracerTag, "DoF_Focus",
			{"DoF_Focus_FS", std::string{Header} + FocusSamplers + ViewReconstructionGLSL::sourceGLSL(0, FocusViewBinding) + FocusBody}, m_focusLayout, m_focus[0]);
		m_setupPipeline = this->createFullscreenPipeline(TracerTag, "DoF_Setup",
			{"DoF_Setup_FS", std::string{Header} + SetupSamplers + ViewReconstructionGLSL::sourceGLSL(0, SetupViewBinding) + SetupBody}, m_setupLayout, m_setup);
		// Serves both dilation passes, whose targets share a format; only the push constants and
		// the descriptor set differ.
		m_dilatePipeline = this->createFullscreenPipeline(TracerTag, "DoF_Dilate", {"DoF_Dilate_FS", std::string{Header} + DilateBody}, m_dilateLayout, m_dilateH);
		m_farGatherPipeline = this->createFullscreenPipeline(TracerTag, "DoF_FarGather", {"DoF_FarGather_FS", std::string{Header} + gatherSource(FarGatherBody)}, m_farGatherLayout, m_farGather);
		m_nearGatherPipeline = this->createFullscreenPipeline(TracerTag, "DoF_NearGather", {"DoF_NearGather_FS", std::string{Header} + gatherSource(NearGatherBody)}, m_nearGatherLayout, m_nearGather);
		m_compositePipeline = this->createFullscreenPipeline(TracerTag, "DoF_Composite", {"DoF_Composite_FS", std::string{Header} + CompositeBody}, m_compositeLayout, m_output);

		return m_focusPipeline != nullptr && m_setupPipeline != nullptr && m_dilatePipeline != nullptr && m_farGatherPipeline != nullptr && m_nearGatherPipeline != nullptr && m_compositePipeline != nullptr;
	}

	bool
	DepthOfField::createDescriptorSets ()
	{
		// These three kinds of set are rewritten in execute() with the frame's input, depth or
		// view block. A set that the GPU still reads must not be updated, so each frame index has
		// its own.
		m_focusSets = this->createPerFrameDescriptorSets(this->getInputLayout(2, 1), TracerTag, "Focus_DescSet");
		m_setupSets = this->createPerFrameDescriptorSets(this->getInputLayout(3, 1), TracerTag, "Setup_DescSet");
		m_compositeSets = this->createPerFrameDescriptorSets(this->getInputLayout(4, 0), TracerTag, "Composite_DescSet");

		if ( m_focusSets.empty() || m_setupSets.empty() || m_compositeSets.empty() )
		{
			return false;
		}

		// Bindings 1 and 2 point to the effect's own targets and are written once here; execute()
		// fills 0 and 3 each frame.
		for ( const auto & set : m_compositeSets )
		{
			if ( !set->writeCombinedImageSampler(1, m_farGather) || !set->writeCombinedImageSampler(2, m_nearGather) )
			{
				return false;
			}
		}

		/* The fixed sets read the effect's own targets only. */
		m_dilateHSet = this->createSamplerSet({&m_setup}, TracerTag, "DilateH_DescSet");
		// The vertical pass reads what the horizontal one wrote, and the near gather reads the
		// vertical result, so m_dilateV holds the radius spread in both directions.
		m_dilateVSet = this->createSamplerSet({&m_dilateH}, TracerTag, "DilateV_DescSet");
		m_farGatherSet = this->createSamplerSet({&m_setup}, TracerTag, "FarGather_DescSet");
		m_nearGatherSet = this->createSamplerSet({&m_setup, &m_dilateV}, TracerTag, "NearGather_DescSet");

		return m_dilateHSet != nullptr && m_dilateVSet != nullptr && m_farGatherSet != nullptr && m_nearGatherSet != nullptr;
	}

	void
	DepthOfField::destroy () noexcept
	{
		// Users go before what they use: sets first, then pipelines, layouts and targets. Vulkan
		// forbids destroying these while a submitted command buffer still uses them, so the GPU
		// must be done with the effect by now.
		m_dilateHSet.reset();
		m_dilateVSet.reset();
		m_farGatherSet.reset();
		m_nearGatherSet.reset();
		m_focusSets.clear();
		m_setupSets.clear();
		m_compositeSets.clear();

		m_focusPipeline.reset();
		m_setupPipeline.reset();
		m_dilatePipeline.reset();
		m_farGatherPipeline.reset();
		m_nearGatherPipeline.reset();
		m_compositePipeline.reset();
		m_focusLayout.reset();
		m_setupLayout.reset();
		m_dilateLayout.reset();
		m_farGatherLayout.reset();
		m_nearGatherLayout.reset();
		m_compositeLayout.reset();

		for ( auto * target : {&m_setup, &m_dilateH, &m_dilateV, &m_farGather, &m_nearGather, &m_output} )
		{
			target->destroy();
		}

		for ( auto & target : m_focus )
		{
			target.destroy();
		}

		releaseTexelReadbacks(m_readbackSlots, ReadbackBytes);

		// Back to the initial state, so that create() can be called again on the same object.
		m_measuredFocusDistance = 0.0F;
		m_focusIndex = 0;
		m_historyValid = false;
	}

	const Vulkan::TextureInterface &
	DepthOfField::execute (const Vulkan::CommandBuffer & commandBuffer, const Vulkan::TextureInterface & input, const FrameContext & context)
	{
		const auto frame = this->renderer().currentFrameIndex();
		const bool created = m_focusPipeline != nullptr && m_setupPipeline != nullptr && m_dilatePipeline != nullptr && m_farGatherPipeline != nullptr && m_nearGatherPipeline != nullptr && m_compositePipeline != nullptr;

		/* The passes read the depth and the material mask, which the chain grabs for this effect: a frame without them
		 * (or without its view reconstruction) goes on sharp. */
		if ( context.viewReconstruction == nullptr || !created || frame >= m_focusSets.size() || context.depth == nullptr || context.materialProperties == nullptr )
		{
			return input;
		}

		const auto lens = frameLens(m_parameters, context);
		// With an index of 0 this frame writes target 0 and reads target 1; the next frame does
		// the reverse.
		const auto & current = m_focus[m_focusIndex];
		const auto & previous = m_focus[1 - m_focusIndex];
		const auto & focusSet = *m_focusSets[frame];
		const auto & setupSet = *m_setupSets[frame];
		const auto & compositeSet = *m_compositeSets[frame];

		// The setup set is given the current focus target, not the previous one, so the focus pass
		// has to be recorded before the setup pass. If a write fails, the frame stays sharp and
		// the focus history is left as it was.
		const bool bound = focusSet.writeCombinedImageSampler(0, *context.depth) && focusSet.writeCombinedImageSampler(1, previous) && focusSet.writeUniformBufferObject(FocusViewBinding, *context.viewReconstruction)
			&& setupSet.writeCombinedImageSampler(0, input) && setupSet.writeCombinedImageSampler(1, *context.depth) && setupSet.writeCombinedImageSampler(2, current) && setupSet.writeUniformBufferObject(SetupViewBinding, *context.viewReconstruction)
			&& compositeSet.writeCombinedImageSampler(0, input) && compositeSet.writeCombinedImageSampler(3, *context.materialProperties);

		if ( !bound )
		{
			return input;
		}

		/* Where the lens is focused this frame. */
		const auto outputTexel = texelSize(m_output);
		// The texel size is the full-size output's, so the autofocus grid reaches 2 × 16 = 32
		// output pixels from the centre. With a speed of 5 and a frame of 1/60 s the focus covers
		// 1 - exp(-0.083), about 8 %, of the remaining way: from 2 m towards 10 m it moves to
		// about 2.64 m.
		const FocusPush focus{lens.focusDistance, m_parameters.autoFocusSpeed, context.time, outputTexel[0], outputTexel[1], (lens.autoFocus ? AutoFocusFlag : 0U) | (m_historyValid ? 0U : ResetFlag)};
		recordFullscreenPass(commandBuffer, current, *m_focusPipeline, *m_focusLayout, focusSet, &focus, sizeof(focus));

		if ( frame < m_readbackSlots.size() )
		{
			// Comes after the focus pass, whose result it copies, and before the index swap at the
			// end.
			this->recordFocusReadback(commandBuffer, m_readbackSlots[frame]);
		}

		/* The circle of confusion of every pixel at half size. */
		const SetupPush setup{lens.aperture, lens.focalLength, lens.sensorWidth, static_cast< float >(m_setup.width()), m_parameters.maxCoCRadius, 0.0F};
		// A 50 mm lens at f/2 focused at 5 m, with a 36 mm sensor and a target 960 pixels wide:
		// the aperture is 0.025 m, the blur at infinity 0.025 × 0.05 / 4.95 = 0.000253 m, and the
		// radius about 3.4 pixels. At 2.5 m the factor (2.5 - 5) / 2.5 is -1, giving -3.4, the
		// near side.
		recordFullscreenPass(commandBuffer, m_setup, *m_setupPipeline, *m_setupLayout, setupSet, &setup, sizeof(setup));

		// The fraction is dropped: 24.7 gives 24, so each direction takes 49 samples. Two passes
		// then cost 98 samples a pixel instead of the 2401 of a full square.
		const auto radius = static_cast< int32_t >(m_parameters.maxCoCRadius);

		if ( m_parameters.nearField )
		{
			const auto horizontalTexel = texelSize(m_dilateH);
			// The final 1 makes the shader take the radius from the setup's negative alpha; pixels
			// behind the focus count as 0.
			const DilatePush horizontal{horizontalTexel[0], horizontalTexel[1], 1.0F, 0.0F, radius, 1};
			recordFullscreenPass(commandBuffer, m_dilateH, *m_dilatePipeline, *m_dilateLayout, *m_dilateHSet, &horizontal, sizeof(horizontal));

			const auto verticalTexel = texelSize(m_dilateV);
			// The final 0 reads the red channel, where the horizontal pass has already put a
			// positive radius.
			const DilatePush vertical{verticalTexel[0], verticalTexel[1], 0.0F, 1.0F, radius, 0};
			recordFullscreenPass(commandBuffer, m_dilateV, *m_dilatePipeline, *m_dilateLayout, *m_dilateVSet, &vertical, sizeof(vertical));
		}

		const auto farTexel = texelSize(m_farGather);
		const GatherPush farPush{farTexel[0], farTexel[1], m_parameters.sampleCount, 0};
		// Recorded whether or not the near field is on, as it reads only the setup target.
		recordFullscreenPass(commandBuffer, m_farGather, *m_farGatherPipeline, *m_farGatherLayout, *m_farGatherSet, &farPush, sizeof(farPush));

		if ( m_parameters.nearField )
		{
			const auto nearTexel = texelSize(m_nearGather);
			const GatherPush nearPush{nearTexel[0], nearTexel[1], m_parameters.sampleCount, 0};
			recordFullscreenPass(commandBuffer, m_nearGather, *m_nearGatherPipeline, *m_nearGatherLayout, *m_nearGatherSet, &nearPush, sizeof(nearPush));
		}

		// With the near field off, the near gather was not recorded this frame, and the 0 keeps
		// the shader from sampling its target.
		const CompositePush composite{m_parameters.nearField ? 1U : 0U, 0};
		recordFullscreenPass(commandBuffer, m_output, *m_compositePipeline, *m_compositeLayout, compositeSet, &composite, sizeof(composite));

		// Reached only when the whole chain was recorded. This frame's focus becomes the next
		// frame's previous one, and from then on the shader may blend from it.
		m_focusIndex = 1 - m_focusIndex;
		m_historyValid = true;

		return m_output;
	}

	// Takes the distance that this slot copied on its last use, then records a new copy into it;
	// the reading must come first or the old value would be overwritten. The measured distance
	// therefore lags behind the focus used for drawing.
	void
	DepthOfField::recordFocusReadback (const Vulkan::CommandBuffer & commandBuffer, TexelReadback & slot)
	{
		/* What this frame slot copied last time is complete: its fence was waited for before this frame. */
		if ( slot.pending )
		{
			float distance = 0.0F;
			// Only the first 4 of the 8 bytes are read: the distance in red, without the time in
			// green.
			slot.read(&distance, sizeof(distance));

			// A NaN, infinite, zero or negative distance is dropped and the last good measurement
			// stays.
			if ( std::isfinite(distance) && distance > 0.0F )
			{
				m_measuredFocusDistance = distance;
			}
		}

		recordTexelReadback(commandBuffer, m_focus[m_focusIndex], slot);
	}
}
