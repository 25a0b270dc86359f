/*
 * Creates, replaces and destroys the GPU objects the post-processing chain works with, and holds
 * the pure calculations it relies on. Initialisation makes only the full-screen quad; configure()
 * builds everything that depends on the render target, and each later call replaces it. Replaced
 * objects go through the renderer's deferred destructor, since frames in flight may still use
 * them, while shutdown drops them directly. The overflow census has a life of its own: it is made
 * on demand under a mutex, published through an atomic pointer, and its results are collected as
 * frame slots retire.
 */
#include "PostProcessor.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Base/VertexFactory/ShapeGenerator.hpp"
#include "Graphics/CombinePass.hpp"
#include "Graphics/DenoisePass.hpp"
#include "Graphics/Geometry/IndexedVertexResource.hpp"
#include "Graphics/GrabPass.hpp"
#include "Graphics/OverflowCensus.hpp"
#include "Graphics/RenderTarget/Abstract.hpp"
#include "Graphics/Renderer.hpp"
#include "Graphics/SceneRenderTarget.hpp"
#include "Graphics/ViewReconstructionGLSL.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/DescriptorSetLayout.hpp"
#include "Vulkan/LayoutManager.hpp"
#include "Vulkan/UniformBufferObject.hpp"
#include "PrimaryServices.hpp"
#include "Resources/Manager.hpp"
#include "Settings.hpp"
#include "Tracer.hpp"

namespace Ovl::Graphics
{
	PostProcessor::PostProcessor (PrimaryServices & primaryServices, Renderer & renderer) noexcept
		: ServiceInterface{ClassId},
		m_primaryServices{primaryServices},
		m_renderer{renderer}
	{

	}

	// Objects are released at once here, not through the deferred destructor, so the GPU has to be
	// finished with them. After onTerminate() the members are already empty and this has nothing
	// left to release.
	PostProcessor::~PostProcessor ()
	{
		m_screenQuad.reset();
		m_viewReconstructionBuffers.clear();
		m_descriptorSets.clear();

		this->destroyCensus();

		m_denoisePass.reset();
		m_combinePass.reset();
		m_grabPass.reset();
	}

	// The layout manager keeps the layout under ClassId: the first call creates it, later ones get
	// the same one back. Null means that preparing, declaring or creating it failed.
	std::shared_ptr< Vulkan::DescriptorSetLayout >
	PostProcessor::getDescriptorSetLayout (Vulkan::LayoutManager & layoutManager) noexcept
	{
		if ( auto layout = layoutManager.getDescriptorSetLayout(ClassId); layout != nullptr )
		{
			return layout;
		}

		auto layout = layoutManager.prepareNewDescriptorSetLayout(ClassId);

		if ( layout == nullptr )
		{
			return nullptr;
		}

		// Bindings run from 0 without gaps. replaceDescriptorSets fills 0 with the colour, 1 with
		// depth, 2 with normals and 3 with material properties, so the two have to change
		// together.
		for ( uint32_t binding = 0; binding < InputImageCount; ++binding )
		{
			if ( !layout->declare(VkDescriptorSetLayoutBinding{binding, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr}) )
			{
				return nullptr;
			}
		}

		if ( !layoutManager.createDescriptorSetLayout(layout) )
		{
			return nullptr;
		}

		return layout;
	}

	// Seconds between two chain runs, held within fixed bounds. The first run has no predecessor
	// and gets the minimum.
	float
	PostProcessor::chainDeltaTime (std::optional< clock_t::time_point > previous, clock_t::time_point now) noexcept
	{
		if ( !previous.has_value() )
		{
			return MinimumDeltaTime;
		}

		const auto seconds = std::chrono::duration< float >(now - *previous).count();

		// A long stall is cut to the maximum so that time-based effects do not leap, and two runs
		// in quick succession are raised to the minimum.
		return std::clamp(seconds, MinimumDeltaTime, MaximumDeltaTime);
	}

	// Packs the camera data for the shaders. By float index: 0–15 projection, 16–31 its inverse,
	// 32–47 the inverse of projection times rotation, 48–51 the camera position with a zero, 52–63
	// the sparse projection terms. These offsets have to agree with the uniform block the shaders
	// declare.
	PostProcessor::ViewReconstruction
	PostProcessor::viewReconstruction (const Base::Math::Matrix< 4, float > & projection, const Base::Math::Matrix< 4, float > & view, const Base::Math::Vector< 3, float > & position) noexcept
	{
		ViewReconstruction result;
		auto * block = result.block.data();

		/* The view without its translation: the reconstruction is relative to the camera. */
		auto rotation = view;
		// In a column-major matrix, elements 12 to 14 are the translation.
		rotation[12] = 0.0F;
		rotation[13] = 0.0F;
		rotation[14] = 0.0F;

		const auto inverseProjection = projection.inverse();
		// Yields positions as offsets from the camera. Leaving the translation out avoids losing
		// float precision when the camera is far from the origin; the position is stored
		// separately for shaders that need world space.
		const auto inverseRelativeViewProjection = (projection * rotation).inverse();

		std::memcpy(block, projection.data(), 16 * sizeof(float));
		std::memcpy(block + 16, inverseProjection.data(), 16 * sizeof(float));
		std::memcpy(block + 32, inverseRelativeViewProjection.data(), 16 * sizeof(float));
		block[48] = position[0];
		block[49] = position[1];
		block[50] = position[2];
		block[51] = 0.0F;

		result.sparse = ViewReconstructionGLSL::isSparseProjection(projection);

		// Floats 52–63 are written only for a sparse projection, so a reader has to check the
		// flag, which reaches the effects as context.sparseProjection.
		if ( result.sparse )
		{
			/* P[c][r] is element c × 4 + r. */
			const auto element = [&projection] (size_t column, size_t row) { return projection[column * 4 + row]; };

			// Only the terms such a projection can have, with the reciprocals of the two scale
			// terms worked out once here. For example, element(3, 2) is 3 × 4 + 2 = 14 and
			// element(2, 3) is 2 × 4 + 3 = 11.
			const std::array< float, 12 > sparse{
				element(2, 2), element(3, 2), element(2, 3), element(3, 3),
				element(0, 0), element(1, 1), 1.0F / element(0, 0), 1.0F / element(1, 1),
				element(2, 0), element(2, 1), element(3, 0), element(3, 1)
			};

			std::ranges::copy(sparse, block + 52);
		}

		return result;
	}

	// Decides whether an effect takes part in this run: it must be enabled, belong to the phase,
	// be created, and find every buffer and scene condition it needs.
	bool
	PostProcessor::canRun (const IndirectPostProcessEffect & effect, const ChainInputs & inputs) noexcept
	{
		if ( !effect.isEnabled() )
		{
			return false;
		}

		const auto slot = effect.slot();
		// These two slots alone belong before translucency. The pre-translucency phase takes
		// nothing else and the post-translucency phase leaves them out, so in a split frame no
		// effect runs twice.
		const bool beforeTranslucency = slot == EffectSlot::ContactShadows || slot == EffectSlot::IndirectDiffuse;

		if ( (inputs.phase == ChainPhase::PreTranslucency && !beforeTranslucency) || (inputs.phase == ChainPhase::PostTranslucency && beforeTranslucency) )
		{
			return false;
		}

		if ( !effect.isCreated() )
		{
			return false;
		}

		/* Each grabbed buffer it reads must be there, then what the scene offers, as the stack judges its occupants. */
		const std::array< std::pair< bool, bool >, 6 > needs{{
			{effect.requiresDepth(), inputs.depth},
			{effect.requiresHDR(), inputs.hdr},
			{effect.requiresNormals(), inputs.normals},
			{effect.requiresMaterialProperties(), inputs.materialProperties},
			{effect.requiresAlbedo(), inputs.albedo},
			{effect.requiresVelocity(), inputs.velocity}
		}};

		// Only a buffer that is required and absent blocks the effect: {true, false} rejects it,
		// while {false, false} and {true, true} do not.
		return std::ranges::none_of(needs, [] (const auto & need) { return need.first && !need.second; }) && PostProcessStack::canOccupantRun(effect, inputs.scene);
	}

	const Vulkan::UniformBufferObject *
	PostProcessor::viewReconstructionBuffer (uint32_t frameSlot) const noexcept
	{
		return frameSlot < m_viewReconstructionBuffers.size() ? m_viewReconstructionBuffers[frameSlot].get() : nullptr;
	}

	// Hands an object to the renderer's deferred destructor, because command buffers still in
	// flight may refer to it. The member passed in is left null. A null object is ignored, which
	// is what happens on the first configure().
	template< typename object_t >
	void
	PostProcessor::retire (std::unique_ptr< object_t > object)
	{
		if ( object == nullptr )
		{
			return;
		}

		m_renderer.deferredDestructor().retireObject(std::shared_ptr< object_t >{std::move(object)});
	}

	bool
	PostProcessor::onInitialize ()
	{
		// The quad does not depend on the target's size or format, so it is made once here and
		// kept across calls to configure().
		m_screenQuad = std::make_shared< Geometry::IndexedVertexResource >(m_renderer.resourceManager(), std::string{ScreenQuadName}, Geometry::EnablePrimaryTextureCoordinates);

		if ( !m_screenQuad->load(Base::VertexFactory::ShapeGenerator::generateScreenQuad< float, uint32_t >()) )
		{
			TraceError{ClassId} << "Unable to generate the fullscreen quad geometry !";

			m_screenQuad.reset();

			return false;
		}

		if ( !m_screenQuad->isCreated() )
		{
			TraceError{ClassId} << "Unable to upload the fullscreen quad geometry to GPU !";

			m_screenQuad.reset();

			return false;
		}

		return true;
	}

	// Drops everything directly, so the GPU must no longer be using these objects. Clearing the
	// flag lets the next configure() read the census setting again.
	bool
	PostProcessor::onTerminate ()
	{
		this->destroyCensus();
		m_censusSettingRead = false;

		m_descriptorSets.clear();
		m_viewReconstructionBuffers.clear();
		m_screenQuad.reset();
		m_denoisePass.reset();
		m_combinePass.reset();
		m_grabPass.reset();

		return true;
	}

	// Returns the census, creating it on first demand; the mutex keeps two threads from both
	// creating one. The argument matters only at creation, as an existing census is returned
	// unchanged. After a failed creation the result is null until destroyCensus() clears the
	// failure, so the attempt is not repeated on each call.
	OverflowCensus *
	PostProcessor::requireOverflowCensus (bool armed)
	{
		const std::lock_guard< std::mutex > lock{m_censusCreation};

		if ( m_overflowCensus != nullptr || m_censusCreationFailed.load(std::memory_order_acquire) )
		{
			return m_overflowCensus.get();
		}

		auto census = std::make_unique< OverflowCensus >();
		// Either source is enough to arm it: the stored setting or the caller's request.
		census->armed = m_primaryServices.settings().getOrSetDefault< bool >(OverflowCensusKey, false) || armed;

		if ( !census->create(m_renderer) )
		{
			m_censusCreationFailed.store(true, std::memory_order_release);

			return nullptr;
		}

		m_overflowCensus = std::move(census);
		// Stored last, with release order: a thread that loads the pointer with acquire order and
		// without the lock sees a fully created census.
		m_publishedCensus.store(m_overflowCensus.get(), std::memory_order_release);

		return m_overflowCensus.get();
	}

	// Reads the setting at the first configure() and skips later ones, so reconfiguring on a
	// resize does not look it up again.
	void
	PostProcessor::createCensusIfArmedAtLaunch ()
	{
		if ( m_censusSettingRead )
		{
			return;
		}

		m_censusSettingRead = true;

		/* Its two compute pipelines and its self-test upload cost a start that never arms it: made on arming otherwise. */
		if ( m_primaryServices.settings().getOrSetDefault< bool >(OverflowCensusKey, false) )
		{
			static_cast< void >(this->requireOverflowCensus());
		}
	}

	void
	PostProcessor::destroyCensus () noexcept
	{
		const std::lock_guard< std::mutex > lock{m_censusCreation};

		// Withdrawn before the object is destroyed, so a reader arriving from now on gets null. A
		// pointer loaded earlier is not protected by this, so no chain may be running.
		m_publishedCensus.store(nullptr, std::memory_order_release);

		if ( m_overflowCensus != nullptr )
		{
			m_overflowCensus->destroy();
			m_overflowCensus.reset();
		}

		m_censusCreationFailed.store(false, std::memory_order_release);
	}

	// Retires the current grab pass and makes one matching the target's size and the scene's
	// buffers. If creation fails, m_grabPass stays null, and recordBlit and the effect chain then
	// return early.
	bool
	PostProcessor::replaceGrabPass (const RenderTarget::Abstract & renderTarget)
	{
		const auto colorFormat = m_renderer.swapChainColorFormat();

		if ( colorFormat == VK_FORMAT_UNDEFINED )
		{
			TraceError{ClassId} << "Unable to determine the swap chain color format !";

			return false;
		}

		/* The grab pass copies exactly the buffers the scene target has. */
		std::array< VkFormat, SceneRenderTarget::ColorSlotCount > formats{};
		// An undefined format stands for a buffer the scene does not have, and remains for every
		// slot when there is no internal scene target. The loop below starts at Normals because
		// the colour format is chosen separately.
		formats.fill(VK_FORMAT_UNDEFINED);

		if ( const auto & sceneTarget = m_renderer.sceneRenderTarget(); sceneTarget != nullptr )
		{
			for ( uint32_t slot = SceneRenderTarget::Normals; slot < SceneRenderTarget::ColorSlotCount; ++slot )
			{
				formats[slot] = sceneTarget->format(static_cast< SceneRenderTarget::ColorSlot >(slot));
			}
		}

		this->retire(std::move(m_grabPass));

		auto grabPass = std::make_unique< GrabPass >();

		// With HDR the colour copy is 16-bit float, so values above 1.0 survive until tone
		// mapping; otherwise it takes the swap chain's format.
		if ( !grabPass->create(m_renderer, renderTarget.extent().width, renderTarget.extent().height, m_requirements.hdr ? VK_FORMAT_R16G16B16A16_SFLOAT : colorFormat,
			m_renderer.swapChainDepthStencilFormat(), formats[SceneRenderTarget::Normals], formats[SceneRenderTarget::MaterialProperties], formats[SceneRenderTarget::Albedo],
			formats[SceneRenderTarget::Velocity], formats[SceneRenderTarget::Reactive]) )
		{
			TraceError{ClassId} << "Unable to create the post-processor grab pass !";

			return false;
		}

		m_grabPass = std::move(grabPass);

		return true;
	}

	// Both passes are replaced together on each configure(). If the combine pass cannot be
	// created, m_combinePass stays null and the chain runs overlay effects through execute().
	bool
	PostProcessor::replaceSharedPasses (const RenderTarget::Abstract & renderTarget)
	{
		this->retire(std::move(m_combinePass));

		auto combinePass = std::make_unique< CombinePass >(m_renderer);

		if ( !combinePass->create(renderTarget.extent().width, renderTarget.extent().height) )
		{
			TraceError{ClassId} << "Unable to create the post-processor combine pass !";

			return false;
		}

		m_combinePass = std::move(combinePass);

		/* The denoise pass makes its objects at its first group. */
		this->retire(std::move(m_denoisePass));
		m_denoisePass = std::make_unique< DenoisePass >(m_renderer);

		return true;
	}

	// Builds one set per frame in flight, so binding 0 can be rewritten for one frame while
	// another is still being read. It needs the new grab pass, whose textures it writes.
	bool
	PostProcessor::replaceDescriptorSets ()
	{
		const auto layout = getDescriptorSetLayout(m_renderer.layoutManager());

		if ( layout == nullptr )
		{
			TraceError{ClassId} << "Unable to get the post-processing descriptor set layout !";

			return false;
		}

		for ( auto & set : m_descriptorSets )
		{
			this->retire(std::move(set));
		}

		m_descriptorSets.clear();

		// Filled locally and moved to the member only when complete. After a failure the member is
		// empty, and bindDirectInput and the direct draw return false.
		std::vector< std::unique_ptr< Vulkan::DescriptorSet > > sets;
		const auto frames = m_renderer.framesInFlight();

		/* Each grabbed buffer at its binding, those the grab pass keeps. */
		const std::array< std::pair< GrabPass::Auxiliary, const char * >, 3 > auxiliaries{{
			{GrabPass::Auxiliary::Depth, "depth"}, {GrabPass::Auxiliary::Normals, "normals"}, {GrabPass::Auxiliary::MaterialProperties, "material properties"}
		}};

		for ( uint32_t frame = 0; frame < frames; ++frame )
		{
			auto set = std::make_unique< Vulkan::DescriptorSet >(m_renderer.descriptorPool(), layout);

			if ( !set->create() )
			{
				TraceError{ClassId} << "Unable to create the post-processor descriptor set for frame #" << frame << " !";

				return false;
			}

			if ( !set->writeCombinedImageSampler(0, *m_grabPass) )
			{
				TraceError{ClassId} << "Unable to write the grab pass color texture to the post-processor descriptor set !";

				return false;
			}

			/* A binding the grab pass has no copy for holds the colour: a set is never bound with a descriptor left unwritten. */
			for ( uint32_t binding = 1; const auto & [buffer, what] : auxiliaries )
			{
				const bool written = m_grabPass->holds(buffer)
					? set->writeCombinedImageSampler(binding, *m_grabPass->auxiliaryImage(buffer), *m_grabPass->auxiliaryImageView(buffer), *m_grabPass->auxiliarySampler(buffer))
					: set->writeCombinedImageSampler(binding, *m_grabPass);

				if ( !written )
				{
					TraceError{ClassId} << "Unable to write the grab pass " << what << " texture to the post-processor descriptor set !";

					return false;
				}

				// Advances with the list, so depth lands on binding 1, normals on 2 and material
				// properties on 3.
				++binding;
			}

			sets.emplace_back(std::move(set));
		}

		m_descriptorSets = std::move(sets);

		return true;
	}

	// The block's size does not depend on the target, so the buffers survive a resize and are
	// rebuilt only when the number of frames in flight changes.
	bool
	PostProcessor::prepareViewReconstructionBuffers ()
	{
		const auto frames = m_renderer.framesInFlight();

		if ( m_viewReconstructionBuffers.size() == frames )
		{
			return true;
		}

		for ( auto & buffer : m_viewReconstructionBuffers )
		{
			this->retire(std::move(buffer));
		}

		m_viewReconstructionBuffers.clear();

		std::vector< std::unique_ptr< Vulkan::UniformBufferObject > > buffers;

		for ( uint32_t frame = 0; frame < frames; ++frame )
		{
			auto buffer = std::make_unique< Vulkan::UniformBufferObject >(m_renderer.device(), ViewReconstructionGLSL::UniformBlockBytes, 0, true);

			if ( !buffer->createOnHardware() )
			{
				TraceError{ClassId} << "Unable to create the view reconstruction buffer of frame #" << frame << " !";

				return false;
			}

			buffers.emplace_back(std::move(buffer));
		}

		m_viewReconstructionBuffers = std::move(buffers);

		return true;
	}

	// Rebuilds everything tied to the render target. The order counts: the descriptor sets write
	// the textures of the grab pass made first. The chain stops at the first step that fails, and
	// the later ones are not attempted.
	bool
	PostProcessor::configure (const std::shared_ptr< RenderTarget::Abstract > & renderTarget, bool hdr, bool depth, bool normals, bool materialProperties, bool albedo, bool velocity)
	{
		this->createCensusIfArmedAtLaunch();

		// Stored before any step, since replaceGrabPass reads the HDR flag from it; it is kept
		// even when the target is null.
		m_requirements = Requirements{hdr, depth, normals, materialProperties, albedo, velocity};

		if ( renderTarget == nullptr )
		{
			return false;
		}

		return this->replaceGrabPass(*renderTarget)
			&& this->replaceSharedPasses(*renderTarget)
			&& this->replaceDescriptorSets()
			&& this->prepareViewReconstructionBuffers();
	}

	// Collects the census results recorded in a frame slot once the GPU is done with it and before
	// the slot is recorded again.
	void
	PostProcessor::onFrameSlotRetired (uint32_t frameSlot)
	{
		if ( auto * census = this->overflowCensus(); census != nullptr )
		{
			census->harvest(frameSlot);
		}
	}
}
