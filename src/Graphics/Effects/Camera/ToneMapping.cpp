/*
 * Turns the HDR frame into an 8-bit image by recording full-screen Vulkan passes with either a
 * fixed exposure or one that follows the measured brightness. In automatic mode execute() shrinks
 * the frame's log-luminance to one texel, blends it with the previous adapted value, tone maps
 * with the result, and copies it to host memory. That copy is decoded when the same frame slot
 * comes round again, and it feeds only the CPU-side queries, as the GPU pass samples the adapted
 * texel directly. Two adaptation targets swap roles through m_ping after each completed automatic
 * frame, while m_resetHistory makes the first metered one ignore the old value. create() must
 * succeed before execute() does more than hand back its input.
 */
#include "ToneMapping.hpp"
#include "ToneMapping.Shaders.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "Graphics/Effects/Camera/VeilingGlare.hpp"
#include "Graphics/Photometry.hpp"
#include "Graphics/Renderer.hpp"
#include "Scenes/Component/Camera.hpp"
#include "Tracer.hpp"
#include "Vulkan/Buffer.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/DescriptorSetLayout.hpp"
#include "Vulkan/Framebuffer.hpp"
#include "Vulkan/GraphicsPipeline.hpp"
#include "Vulkan/LayoutManager.hpp"
#include "Vulkan/PipelineLayout.hpp"

namespace Ovl::Graphics::Effects::Camera
{
	using namespace ToneMappingShaders;

	namespace
	{
		/* One texel of an adaptation target: the adapted log-luminance in red, the rejection flag in green. */
		constexpr VkDeviceSize ReadbackBytes{8};

		/* The shortest shutter time a metering range counts on (1/8000 s). */
		constexpr float ShortestShutterTime{0.000125F};

		// The two tone mapping stages have a second name for the variant built with a glare
		// source, whose text and sampler count differ.
		constexpr auto ManualShaderName{"ToneMappingFS"};
		constexpr auto ManualGlareShaderName{"ToneMappingGlareFS"};
		constexpr auto ExtractShaderName{"LumExtractFS"};
		constexpr auto DownsampleShaderName{"LumDownsampleFS"};
		constexpr auto AdaptationShaderName{"AdaptationFS"};
		constexpr auto AutomaticShaderName{"AutoExpToneMappingFS"};
		constexpr auto AutomaticGlareShaderName{"AutoExpToneMappingGlareFS"};

		/** @brief The next level of the chain: a quarter of a dimension, 1 below 4. */
		[[nodiscard]]
		constexpr uint32_t
		quartered (uint32_t dimension) noexcept
		{
			// Integer division would give 0 below 4, which is no valid image extent. 15 gives 3,
			// and 3 gives 1.
			return dimension < 4 ? 1 : dimension / 4;
		}

		/** @brief The exposure asked for, held in the resolved range (the lower bound first). */
		[[nodiscard]]
		float
		heldInRange (float exposure, const ToneMapping::ResolvedExposure & resolved) noexcept
		{
			// Unlike std::clamp, this stays defined when the bounds are crossed, as with a camera
			// shutter shorter than 1/8000 s and close sensitivity limits. With a range of 4 to 1,
			// 3 gives 4 and 5 gives 1. A NaN fails both comparisons and comes back unchanged.
			if ( exposure < resolved.minExposure )
			{
				return resolved.minExposure;
			}

			return exposure > resolved.maxExposure ? resolved.maxExposure : exposure;
		}
	}

	/* ---- Plain decisions. ---- */

	std::vector< VkExtent2D >
	ToneMapping::luminanceChainSizes (uint32_t width, uint32_t height)
	{
		// Halving a dimension of 1 gives 0, hence the lower limit of 1. A frame of up to 3 × 3
		// needs this one level only.
		std::vector< VkExtent2D > sizes{{std::max(1U, width / 2), std::max(1U, height / 2)}};

		// The loop ends because quartered() shrinks a dimension above 1 and leaves 1 alone, so the
		// shorter side waits at 1 for the longer one. A frame of 100 × 8 gives 50×4, 12×1, 3×1,
		// 1×1.
		while ( sizes.back().width > 1 || sizes.back().height > 1 )
		{
			sizes.push_back({quartered(sizes.back().width), quartered(sizes.back().height)});
		}

		return sizes;
	}

	std::string
	ToneMapping::withGlareDefine (const std::string & source)
	{
		// GLSL wants #version ahead of everything but comments and blanks, so the define cannot
		// simply be put in front of the text.
		const auto version = source.find("#version");

		if ( version == std::string::npos )
		{
			return source;
		}

		const auto endOfLine = source.find('\n', version);

		if ( endOfLine == std::string::npos )
		{
			return source;
		}

		auto result = source;
		// Inserting just past the newline keeps the directive on its own line, as the preprocessor
		// requires.
		result.insert(endOfLine + 1, "#define OV_BLOOM\n");

		return result;
	}

	bool
	ToneMapping::encodesSRGB (VkFormat format) noexcept
	{
		// A format missing from this list counts as linear, and the shader then applies the
		// display gamma itself.
		switch ( format )
		{
			case VK_FORMAT_R8_SRGB :
			case VK_FORMAT_R8G8_SRGB :
			case VK_FORMAT_R8G8B8_SRGB :
			case VK_FORMAT_B8G8R8_SRGB :
			case VK_FORMAT_R8G8B8A8_SRGB :
			case VK_FORMAT_B8G8R8A8_SRGB :
			case VK_FORMAT_A8B8G8R8_SRGB_PACK32 :
				return true;

			default :
				return false;
		}
	}

	VkFormat
	ToneMapping::outputFormatFor (VkFormat swapChainFormat) noexcept
	{
		// Only the encoding follows the swap chain. The channel order does not: a B8G8R8A8_SRGB
		// swap chain still gives an R8G8B8A8_SRGB output.
		return encodesSRGB(swapChainFormat) ? VK_FORMAT_R8G8B8A8_SRGB : VK_FORMAT_R8G8B8A8_UNORM;
	}

	float
	ToneMapping::outputGamma (float displayGamma, VkFormat outputFormat) noexcept
	{
		// With the hardware encoding on write, a second curve in the shader would wash the picture
		// out.
		return encodesSRGB(outputFormat) ? 1.0F : displayGamma;
	}

	std::optional< ToneMapping::Metering >
	ToneMapping::meter (float logLuminance, const ResolvedExposure & exposure, const Scenes::Component::Camera & camera) noexcept
	{
		// Checked before the exponential, which would turn minus infinity into a plausible
		// luminance of 0.
		if ( !std::isfinite(logLuminance) )
		{
			return std::nullopt;
		}

		Metering metering;
		// Undoes the natural logarithm in which the average was taken: 0 gives 1 nit, about 4.6
		// gives 100 nits.
		metering.luminance = std::exp(logLuminance);

		// The 0.001 floor keeps the division finite for a black frame. With a key of 0.1041667 and
		// 100 nits the wanted exposure is about 0.00104, before the range is applied.
		const float wanted = heldInRange(exposure.keyValue / std::max(0.001F, metering.luminance), exposure);
		const float shutterTime = camera.shutterSpeed();
		const float sensitivityFloor = camera.sensitivityMinimum();
		/* The sensitivity that gives the wanted exposure at the camera's aperture and shutter. */
		const float needed = wanted * 100.0F / std::max(1e-12F, Photometry::lensExposure(camera.aperture(), shutterTime, 100.0F));

		// Lens exposure grows in proportion to sensitivity, so scaling ISO 100 by the ratio of
		// exposures gives the ISO needed. No ceiling is applied here, because the upper bound of
		// the range already stands for the maximum sensitivity.
		if ( needed >= sensitivityFloor )
		{
			metering.sensitivity = needed;
			metering.shutterSpeed = shutterTime;
		}
		else
		{
			/* Down to the floor the sensitivity follows the light; then the shutter shortens. */
			metering.sensitivity = sensitivityFloor;
			// What the sensitivity cannot give up is taken from the time in the same ratio. With a
			// floor of 100, a shutter of 1/100 s and a need of 25, the result is ISO 100 at 1/400
			// s. A need of 0.5 would ask for 1/20000 s and is held at 1/8000 s.
			metering.shutterSpeed = std::max(ShortestShutterTime, shutterTime * needed / sensitivityFloor);
		}

		return metering;
	}

	/* ---- Exposure queries. ---- */

	ToneMapping::ResolvedExposure
	ToneMapping::resolveExposure (const Scenes::Component::Camera * camera) const noexcept
	{
		if ( camera == nullptr )
		{
			// The values are positional and must follow the member order of ResolvedExposure.
			return {m_parameters.exposure, m_parameters.keyValue, m_parameters.minExposure, m_parameters.maxExposure, m_parameters.autoExposure};
		}

		const float aperture = camera->aperture();
		const float shutterTime = camera->shutterSpeed();
		const float compensation = camera->exposureCompensation();

		ResolvedExposure resolved;
		// The atomic flag is read once per call, so the branch below and the mode handed to the
		// caller agree even if it changes meanwhile.
		resolved.autoExposure = camera->autoExposure.load(std::memory_order_acquire);

		if ( resolved.autoExposure )
		{
			// The neutral factor leaves the exposure to the metering. The compensation is in stops
			// and acts through the key instead: +1 doubles it from 0.1041667 to 0.2083333.
			resolved.exposure = 1.0F;
			resolved.keyValue = m_parameters.keyValue * std::exp2(compensation);
		}
		else
		{
			// Here the compensation goes straight into the lens exposure, and the key is only
			// carried along.
			resolved.exposure = Photometry::lensExposure(aperture, shutterTime, camera->sensitivity(), compensation);
			resolved.keyValue = m_parameters.keyValue;
		}

		/* From the shortest shutter at the sensitivity floor to the camera's own shutter at the ceiling. */
		resolved.minExposure = Photometry::lensExposure(aperture, ShortestShutterTime, camera->sensitivityMinimum());
		// Neither bound is given the compensation, so it shifts the target within the range
		// without moving the limits.
		resolved.maxExposure = Photometry::lensExposure(aperture, shutterTime, camera->sensitivityMaximum());

		return resolved;
	}

	float
	ToneMapping::displayExposure (const Scenes::Component::Camera * camera) const noexcept
	{
		const auto resolved = this->resolveExposure(camera);

		if ( !resolved.autoExposure )
		{
			return resolved.exposure;
		}

		// A luminance of 0 means that nothing has been decoded since create(), destroy() or the
		// last manual frame.
		if ( m_metering.luminance > 0.0F )
		{
			// Uses the current key and range with the last decoded luminance, so a change of
			// compensation shows here at once, without waiting for a read-back.
			return resolved.exposure * heldInRange(resolved.keyValue / m_metering.luminance, resolved);
		}

		// The square root of the product is the middle in stops: a range of 0.0001 to 1 gives
		// 0.01, where the arithmetic mean would sit near the bright end.
		return resolved.exposure * std::sqrt(resolved.minExposure * resolved.maxExposure);
	}

	float
	ToneMapping::effectiveShutterSpeed (const Scenes::Component::Camera * camera) const noexcept
	{
		if ( camera == nullptr )
		{
			return 0.0F;
		}

		// The second test covers the frames before the first decoded read-back, when the metered
		// time is still 0 and the camera's own is the better answer.
		if ( camera->autoExposure.load(std::memory_order_acquire) && m_metering.shutterSpeed > 0.0F )
		{
			return m_metering.shutterSpeed;
		}

		return camera->shutterSpeed();
	}

	bool
	ToneMapping::isMetering (const Scenes::Component::Camera * camera) const noexcept
	{
		// The chain is empty before create() and after destroy(), so an automatic camera alone
		// does not count as metering.
		return this->resolveExposure(camera).autoExposure && !m_luminanceChain.empty();
	}

	/* ---- Life cycle. ---- */

	ToneMapping::ToneMapping (Renderer & renderer, std::shared_ptr< VeilingGlare > glareSource, const Parameters & parameters) noexcept
		: IndirectPostProcessEffect{renderer}, m_parameters{parameters}, m_glareSource{std::move(glareSource)}
	{
		/* The glare then only builds its pyramid: this effect adds it before the exposure. */
		if ( m_glareSource != nullptr )
		{
			// The flag is set once here and destroy() leaves it alone, so creating the effect
			// again needs no second call.
			m_glareSource->setFolded(true);
		}
	}

	ToneMapping::ToneMapping (Renderer & renderer, std::shared_ptr< VeilingGlare > glareSource) noexcept
		: ToneMapping{renderer, std::move(glareSource), Parameters{}}
	{

	}

	ToneMapping::~ToneMapping ()
	{
		// The class is final, so this virtual call from the destructor reaches the right override.
		this->destroy();
	}

	bool
	ToneMapping::create (uint32_t width, uint32_t height)
	{
		// The targets come first because the pipelines are built against them and the downsample
		// sets are written with the chain's images.
		if ( !this->createTargets(width, height) )
		{
			return false;
		}

		m_ping = 0;

		if ( !this->createReadbackSlots() )
		{
			return false;
		}

		// Values metered at an earlier size are dropped, and displayExposure() falls back to the
		// middle of the range until a new read-back is decoded.
		m_metering = {};
		m_rejected = 0;

		if ( !this->createPipelines() )
		{
			TraceError{TracerTag} << "Failed to create tone mapping pipelines !";

			return false;
		}

		if ( !this->createDescriptorSets() )
		{
			return false;
		}

		// The new adaptation targets hold no earlier result, so the first metering pass must not
		// blend with what is in them.
		m_resetHistory = true;

		return true;
	}

	bool
	ToneMapping::createTargets (uint32_t width, uint32_t height)
	{
		auto & renderer = this->renderer();

		/* Readable by a copy, for captures and checks. */
		m_outputFormat = outputFormatFor(renderer.swapChainColorFormat());

		if ( !m_output.create(renderer, width, height, m_outputFormat, "ToneMappingOutput", VK_IMAGE_USAGE_TRANSFER_SRC_BIT) )
		{
			TraceError{TracerTag} << "Failed to create tone mapping output target !";

			return false;
		}

		const auto sizes = luminanceChainSizes(width, height);
		m_luminanceChain.clear();

		for ( size_t level = 0; level < sizes.size(); ++level )
		{
			auto target = std::make_unique< IntermediateRenderTarget >();

			if ( !target->create(renderer, sizes[level].width, sizes[level].height, LuminanceFormat, "LumTarget" + std::to_string(level)) )
			{
				TraceError{TracerTag} << "Failed to create luminance target (" << sizes[level].width << "x" << sizes[level].height << ") !";

				return false;
			}

			// A level joins the chain only once it is created, so after a failure destroy() meets
			// complete targets only.
			m_luminanceChain.emplace_back(std::move(target));
		}

		/* The adapted value is copied out of them for the read-back. */
		for ( uint32_t index = 0; index < m_adaptation.size(); ++index )
		{
			// Two targets are needed because the adaptation pass samples the previous value while
			// it writes the new one.
			if ( !m_adaptation[index].create(renderer, 1, 1, AdaptationFormat, "AdaptLum" + std::to_string(index), VK_IMAGE_USAGE_TRANSFER_SRC_BIT) )
			{
				TraceError{TracerTag} << "Failed to create adaptation target " << index << " !";

				return false;
			}
		}

		return true;
	}

	bool
	ToneMapping::createReadbackSlots ()
	{
		// Failure is reported as an empty list. The slot size has to match one texel of
		// AdaptationFormat, two 32-bit floats.
		m_readbackSlots = this->createTexelReadbacks(ReadbackBytes, TracerTag, "Failed to create a metered-exposure readback slot !", "Failed to map a metered-exposure readback slot !");

		return !m_readbackSlots.empty();
	}

	bool
	ToneMapping::createPipelines ()
	{
		auto & renderer = this->renderer();
		const bool glare = m_glareSource != nullptr;
		const auto program = [glare] (const char * name, const std::string & source) -> FragmentProgram {
			return {name, glare ? withGlareDefine(source) : source};
		};

		// The sampler counts must agree with those given to makeSets in createDescriptorSets() and
		// with the bindings written while recording. Binding 0 is the frame or level being read;
		// the adaptation adds the previous value, the automatic pass the adapted one, and a glare
		// source comes last.
		const auto oneSampler = this->getInputLayout(1, 0);
		const auto manualInputs = this->getInputLayout(glare ? 2 : 1, 0);
		const auto twoSamplers = this->getInputLayout(2, 0);
		const auto automaticInputs = this->getInputLayout(glare ? 3 : 2, 0);

		if ( oneSampler == nullptr || manualInputs == nullptr || twoSamplers == nullptr || automaticInputs == nullptr )
		{
			return false;
		}

		auto & layoutManager = renderer.layoutManager();
		constexpr VkShaderStageFlags Stages{VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT};

		// Extraction and downsampling share this layout, since both read one texture and take a
		// LuminancePush. Each range spans its whole struct, so a changed push struct needs the
		// same change in the shader text.
		m_luminanceLayout = layoutManager.getPipelineLayout({oneSampler}, {VkPushConstantRange{Stages, 0, sizeof(LuminancePush)}});
		m_manualLayout = layoutManager.getPipelineLayout({manualInputs}, {VkPushConstantRange{Stages, 0, sizeof(ManualPush)}});
		m_adaptationLayout = layoutManager.getPipelineLayout({twoSamplers}, {VkPushConstantRange{Stages, 0, sizeof(AdaptationPush)}});
		m_automaticLayout = layoutManager.getPipelineLayout({automaticInputs}, {VkPushConstantRange{Stages, 0, sizeof(AutomaticPush)}});

		if ( m_luminanceLayout == nullptr || m_manualLayout == nullptr || m_adaptationLayout == nullptr || m_automaticLayout == nullptr )
		{
			return false;
		}

		// Stands in for the whole chain when the downsample pipeline is built: the levels differ
		// in size but share LuminanceFormat. In the same way m_adaptation[0] stands for both
		// adaptation targets.
		const auto & firstLevel = *m_luminanceChain.front();

		// Both tone mapping programs embed the same Operators text, so a change to a curve reaches
		// the two modes together. Starting from a std::string makes the plus signs join text, as
		// bare char pointers cannot be added.
		m_manualPipeline = this->createFullscreenPipeline(TracerTag, "ToneMapping",
			program(glare ? ManualGlareShaderName : ManualShaderName, std::string{Header} + ManualDeclarations + Operators + ManualMain), m_manualLayout, m_output);
		m_extractPipeline = this->createFullscreenPipeline(TracerTag, "LumExtract", program(ExtractShaderName, std::string{Header} + ExtractBody), m_luminanceLayout, firstLevel);
		m_downsamplePipeline = this->createFullscreenPipeline(TracerTag, "LumDownsample", program(DownsampleShaderName, std::string{Header} + DownsampleBody), m_luminanceLayout, firstLevel);
		m_adaptationPipeline = this->createFullscreenPipeline(TracerTag, "Adaptation", program(AdaptationShaderName, std::string{Header} + AdaptationBody), m_adaptationLayout, m_adaptation[0]);
		m_automaticPipeline = this->createFullscreenPipeline(TracerTag, "AutoExpToneMapping",
			program(glare ? AutomaticGlareShaderName : AutomaticShaderName, std::string{Header} + AutomaticDeclarations + Operators + AutomaticMain), m_automaticLayout, m_output);

		return m_manualPipeline != nullptr && m_extractPipeline != nullptr && m_downsamplePipeline != nullptr && m_adaptationPipeline != nullptr && m_automaticPipeline != nullptr;
	}

	bool
	ToneMapping::createDescriptorSets ()
	{
		const bool glare = m_glareSource != nullptr;
		bool complete = true;

		// The complete flag works as a latch: after one failure the layout stays null, the sets
		// stay empty and later calls create nothing. The single test at the end therefore covers
		// each step.
		const auto makeSets = [&] (uint32_t samplers, const std::string & name) -> DescriptorSets {
			const auto layout = complete ? this->getInputLayout(samplers, 0) : nullptr;
			auto sets = layout != nullptr ? this->createPerFrameDescriptorSets(layout, TracerTag, name) : DescriptorSets{};
			complete = !sets.empty();

			return sets;
		};

		// The other members are assigned whole, but this one is appended to and would keep the
		// sets of an earlier call.
		m_downsampleSets.clear();
		m_extractSets = makeSets(1, "ToneMappingDescSet");
		m_manualSets = makeSets(glare ? 2 : 1, "TonemapPassDescSet");

		/* Level k is read by the downsample into level k + 1; a one-level chain has none. */
		for ( size_t level = 0; complete && level + 1 < m_luminanceChain.size(); ++level )
		{
			auto sets = makeSets(1, "LumDownDescSet" + std::to_string(level));

			for ( const auto & set : sets )
			{
				// One write is enough, as the chain's images stay the same until the next
				// create(). The other sets take inputs that can change per frame and are written
				// while recording.
				complete = complete && set->writeCombinedImageSampler(0, *m_luminanceChain[level]);
			}

			m_downsampleSets.emplace_back(std::move(sets));
		}

		m_adaptationSets = makeSets(2, "AdaptDescSet");
		m_automaticSets = makeSets(glare ? 3 : 2, "AutoExpDescSet");

		if ( !complete )
		{
			TraceError{TracerTag} << "Failed to create tone mapping descriptor sets !";
		}

		return complete;
	}

	void
	ToneMapping::destroy () noexcept
	{
		// Users go before what they use: sets, then pipelines, then layouts, then the images. The
		// parameters and the glare source are kept, so create() can follow.
		m_extractSets.clear();
		m_manualSets.clear();
		m_downsampleSets.clear();
		m_adaptationSets.clear();
		m_automaticSets.clear();

		m_manualPipeline.reset();
		m_extractPipeline.reset();
		m_downsamplePipeline.reset();
		m_adaptationPipeline.reset();
		m_automaticPipeline.reset();
		m_luminanceLayout.reset();
		m_manualLayout.reset();
		m_adaptationLayout.reset();
		m_automaticLayout.reset();

		for ( auto & target : m_adaptation )
		{
			// The two targets are direct members that outlive this call, so they are released
			// explicitly and remain ready for another create().
			target.destroy();
		}

		for ( auto & target : m_luminanceChain )
		{
			target->destroy();
		}

		m_luminanceChain.clear();
		m_output.destroy();

		releaseTexelReadbacks(m_readbackSlots, ReadbackBytes);

		m_metering = {};
		m_rejected = 0;
		m_resetHistory = true;
		m_ping = 0;
	}

	/* ---- Recording. ---- */

	float
	ToneMapping::bloomIntensity (const FrameContext & context) const noexcept
	{
		if ( m_glareSource == nullptr )
		{
			return 0.0F;
		}

		// A camera's intensity replaces the glare's own setting rather than scaling it.
		return context.camera != nullptr ? context.camera->bloomIntensity() : m_glareSource->parameters().intensity;
	}

	const Vulkan::TextureInterface &
	ToneMapping::execute (const Vulkan::CommandBuffer & commandBuffer, const Vulkan::TextureInterface & input, const FrameContext & context)
	{
		const auto frame = this->renderer().currentFrameIndex();
		const bool created = m_manualPipeline != nullptr && m_extractPipeline != nullptr && m_downsamplePipeline != nullptr && m_adaptationPipeline != nullptr && m_automaticPipeline != nullptr;

		/* Not created, a frame slot made after the sets, or a glare that holds no pyramid: the chain goes on unmapped. */
		if ( !created || frame >= m_extractSets.size() || (m_glareSource != nullptr && !m_glareSource->glare().isCreated()) )
		{
			return input;
		}

		const auto resolved = this->resolveExposure(context.camera);
		const float preExposure = context.effectivePreExposure();
		// The input already carries the pre-exposure, so it is divided out here. A resolved
		// exposure of 0.5 with a pre-exposure of 0.25 gives a factor of 2.
		const float exposure = resolved.exposure / preExposure;
		const float gamma = outputGamma(m_parameters.gamma, m_outputFormat);
		const auto toneMappingOperator = static_cast< uint32_t >(m_parameters.toneMappingOperator);

		// Each set is written before the pass that binds it is recorded, since updating a bound
		// set would normally invalidate the command buffer. Indexing by frame slot keeps the sets
		// of frames still in flight untouched.
		if ( !m_extractSets[frame]->writeCombinedImageSampler(0, input) )
		{
			return input;
		}

		if ( resolved.autoExposure && !m_luminanceChain.empty() )
		{
			const auto & set = *m_automaticSets[frame];

			if ( !set.writeCombinedImageSampler(0, input) || !this->recordMetering(commandBuffer, frame, resolved, context) )
			{
				return input;
			}

			// m_ping still names the target that recordMetering() has just filled, so the frame is
			// exposed with its own measurement and not with a late one.
			if ( !set.writeCombinedImageSampler(1, m_adaptation[m_ping]) || (m_glareSource != nullptr && !set.writeCombinedImageSampler(2, m_glareSource->glare())) )
			{
				return input;
			}

			const AutomaticPush push{exposure, gamma, toneMappingOperator, resolved.keyValue, resolved.minExposure, resolved.maxExposure, this->bloomIntensity(context), 0.0F};
			recordFullscreenPass(commandBuffer, m_output, *m_automaticPipeline, *m_automaticLayout, set, &push, sizeof(push));

			// This frame's value becomes the next one's history: with 0, target 0 is written from
			// 1, then 1 from 0. Flipping before the tone mapping pass would bind the older value.
			// Manual frames do not flip, so a return to automatic mode resumes from the last
			// adapted value.
			m_ping ^= 1U;

			return m_output;
		}

		/* Manual: nothing is metered. */
		m_metering = {};

		const auto & set = *m_manualSets[frame];

		// The glare sits at binding 1 here and at 2 in the automatic set, where the adapted value
		// takes 1.
		if ( !set.writeCombinedImageSampler(0, input) || (m_glareSource != nullptr && !set.writeCombinedImageSampler(1, m_glareSource->glare())) )
		{
			return input;
		}

		const ManualPush push{exposure, gamma, toneMappingOperator, this->bloomIntensity(context)};
		recordFullscreenPass(commandBuffer, m_output, *m_manualPipeline, *m_manualLayout, set, &push, sizeof(push));

		return m_output;
	}

	bool
	ToneMapping::recordMetering (const Vulkan::CommandBuffer & commandBuffer, uint32_t frame, const ResolvedExposure & exposure, const FrameContext & context)
	{
		// Reads and clears the request in one step, so one metering pass alone starts without
		// history.
		const bool resetHistory = std::exchange(m_resetHistory, false);
		// The extraction samples the full frame, and its texel size is derived from this half-size
		// level: a width of 960 gives 1/1920.
		const auto & firstLevel = *m_luminanceChain.front();

		/* The frame's log-luminance at half size, then a quarter per level down to one texel. */
		const LuminancePush extract{1.0F / (2.0F * static_cast< float >(firstLevel.width())), 1.0F / (2.0F * static_cast< float >(firstLevel.height())), 1.0F / context.effectivePreExposure(), 0.0F};
		recordFullscreenPass(commandBuffer, firstLevel, *m_extractPipeline, *m_luminanceLayout, *m_extractSets[frame], &extract, sizeof(extract));

		for ( size_t level = 1; level < m_luminanceChain.size(); ++level )
		{
			const auto & source = *m_luminanceChain[level - 1];
			// The factor is 1 because the extraction has already removed the pre-exposure;
			// removing it again at each level would skew the average.
			const LuminancePush downsample{1.0F / static_cast< float >(source.width()), 1.0F / static_cast< float >(source.height()), 1.0F, 0.0F};
			recordFullscreenPass(commandBuffer, *m_luminanceChain[level], *m_downsamplePipeline, *m_luminanceLayout, *m_downsampleSets[level - 1][frame], &downsample, sizeof(downsample));
		}

		/* The adapted value goes into the target of this frame, from the other one. */
		const auto & set = *m_adaptationSets[frame];

		// The last level is the 1 × 1 one, so its single texel holds the average of the frame.
		if ( !set.writeCombinedImageSampler(0, *m_luminanceChain.back()) || !set.writeCombinedImageSampler(1, m_adaptation[1 - m_ping]) )
		{
			return false;
		}

		const AdaptationPush adaptation{context.deltaTime, m_parameters.adaptationSpeedUp, m_parameters.adaptationSpeedDown, resetHistory ? 1U : 0U};
		recordFullscreenPass(commandBuffer, m_adaptation[m_ping], *m_adaptationPipeline, *m_adaptationLayout, set, &adaptation, sizeof(adaptation));

		// Without a slot the metering still drives the picture; only the values reported to the
		// CPU stop being refreshed.
		if ( frame < m_readbackSlots.size() )
		{
			this->recordReadback(commandBuffer, m_readbackSlots[frame], exposure, context);
		}

		return true;
	}

	void
	ToneMapping::recordReadback (const Vulkan::CommandBuffer & commandBuffer, TexelReadback & slot, const ResolvedExposure & exposure, const FrameContext & context)
	{
		/* What this frame slot copied last time is complete: its fence was waited for before this frame. */
		if ( context.camera != nullptr && slot.pending )
		{
			// The measurement is from an earlier frame, while the range, key and camera are the
			// current ones.
			this->decode(slot, exposure, *context.camera);
		}

		// The copy is recorded after the adaptation pass that fills its source, and also without a
		// camera, in which case the values it replaces go undecoded.
		recordTexelReadback(commandBuffer, m_adaptation[m_ping], slot);
	}

	void
	ToneMapping::decode (const TexelReadback & slot, const ResolvedExposure & exposure, const Scenes::Component::Camera & camera)
	{
		std::array< float, 2 > texel{};
		slot.read(texel.data(), sizeof(texel));

		// The flag travels as a float, so it is compared with the midpoint between 0 and 1.
		if ( texel[1] > 0.5F )
		{
			++m_rejected;
		}

		// A rejected measurement is counted but does not stop the decoding, which looks only at
		// the adapted value in red. If that is not finite, the previous metering stays in place.
		if ( const auto metering = meter(texel[0], exposure, camera); metering.has_value() )
		{
			m_metering = *metering;
		}
	}
}
