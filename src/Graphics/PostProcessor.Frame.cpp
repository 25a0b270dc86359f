/*
 * Runs one frame's post-processing: the scene's buffers are copied into a grab pass, a chain of
 * effects transforms that copy, and one full-screen draw puts the result on screen. recordBlit has
 * to be recorded before the chain, because the chain starts from the grab pass. During a chain
 * run, effects that produce overlays are queued and merged in batches, while the others replace
 * the chain colour one after another. The pre-translucency phase ends by copying its result back
 * into the scene colour; the other phases end by writing it to binding 0 of the frame slot's
 * descriptor set. The direct draw then binds that set, so it has to come last.
 */
#include "PostProcessor.hpp"

#include <array>
#include <chrono>
#include <utility>
#include <vector>

#include "Graphics/CombinePass.hpp"
#include "Graphics/DenoisePass.hpp"
#include "Graphics/Geometry/IndexedVertexResource.hpp"
#include "Graphics/GrabPass.hpp"
#include "Graphics/OverflowCensus.hpp"
#include "Graphics/PostProcessStack.hpp"
#include "Graphics/Effects/Camera/ToneMapping.hpp"
#include "Graphics/RenderTarget/Abstract.hpp"
#include "Graphics/Renderer.hpp"
#include "Graphics/ViewMatricesInterface.hpp"
#include "Scenes/CloudSet.hpp"
#include "Scenes/Component/Camera.hpp"
#include "Scenes/LightSet.hpp"
#include "Tessaline/Generator/PostProcessing.hpp"
#include "Tessaline/Program.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/GPUProfiler.hpp"
#include "Vulkan/GraphicsPipeline.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/ImageView.hpp"
#include "Vulkan/PipelineLayout.hpp"
#include "Vulkan/Sampler.hpp"
#include "Vulkan/Sync/ImageMemoryBarrier.hpp"
#include "Vulkan/UniformBufferObject.hpp"
#include "Tracer.hpp"

namespace Ovl::Graphics
{
	namespace
	{
		/* The instant the chain first ran in this process, and the direct program's. */
		const PostProcessor::clock_t::time_point &
		chainStart () noexcept
		{
			// A function-local static is set by the first caller and keeps that value, so chain
			// time starts near 0 and does not restart when the post-processor is reconfigured.
			static const auto start = PostProcessor::clock_t::now();

			return start;
		}

		const PostProcessor::clock_t::time_point &
		directProgramStart () noexcept
		{
			// Kept apart from the chain's start: the direct program counts its seconds from its
			// own first draw.
			static const auto start = PostProcessor::clock_t::now();

			return start;
		}

		/**
		 * @brief One auxiliary copy of the grab pass as a texture, owning nothing: the chain hands it to the effects as a
		 * frame context member for the length of one run.
		 */
		class GrabPassAdapter final : public Vulkan::TextureInterface
		{
			public:

				// Only a reference is stored, so the grab pass has to outlive the adapter.
				GrabPassAdapter (const GrabPass & grabPass, GrabPass::Auxiliary buffer) noexcept : m_grabPass{grabPass}, m_buffer{buffer} { }

				// Follows what the grab pass holds right now; held() relies on this to turn a
				// missing copy into a null pointer.
				[[nodiscard]] bool isCreated () const noexcept override { return m_grabPass.holds(m_buffer); }

				[[nodiscard]] VkImageViewType type () const noexcept override { return VK_IMAGE_VIEW_TYPE_2D; }

				[[nodiscard]] uint32_t dimensions () const noexcept override { return 2; }

				[[nodiscard]] bool isCubemapTexture () const noexcept override { return false; }

				[[nodiscard]] std::shared_ptr< Vulkan::Image > image () const noexcept override { return m_grabPass.auxiliaryImage(m_buffer); }

				[[nodiscard]] std::shared_ptr< Vulkan::ImageView > imageView () const noexcept override { return m_grabPass.auxiliaryImageView(m_buffer); }

				[[nodiscard]] std::shared_ptr< Vulkan::Sampler > sampler () const noexcept override { return m_grabPass.auxiliarySampler(m_buffer); }

				[[nodiscard]] bool request3DTextureCoordinates () const noexcept override { return false; }

			private:

				const GrabPass & m_grabPass;
				GrabPass::Auxiliary m_buffer;
		};

		/* The six adapters of a run, in the grab pass's order of its auxiliary copies. */
		struct GrabPassAdapters
		{
			// The order is binding: held() uses the enum value as the array index, so swapping two
			// entries would hand effects the wrong buffer without any error.
			explicit GrabPassAdapters (const GrabPass & grabPass) noexcept
				: adapters{{
					{grabPass, GrabPass::Auxiliary::Depth}, {grabPass, GrabPass::Auxiliary::Normals}, {grabPass, GrabPass::Auxiliary::MaterialProperties},
					{grabPass, GrabPass::Auxiliary::Albedo}, {grabPass, GrabPass::Auxiliary::Velocity}, {grabPass, GrabPass::Auxiliary::Reactive}}}
			{

			}

			/* The adapter of a buffer the grab pass holds; null otherwise. */
			[[nodiscard]]
			const Vulkan::TextureInterface *
			held (GrabPass::Auxiliary buffer) const noexcept
			{
				const auto & adapter = adapters[static_cast< size_t >(buffer)];

				// The pointer leads into this object's own array, so it is valid only as long as
				// the GrabPassAdapters object lives.
				return adapter.isCreated() ? &adapter : nullptr;
			}

			std::array< GrabPassAdapter, GrabPass::AuxiliaryCount > adapters;
		};
	}

	/** @brief The state of one chain run: the chain colour, the pending overlays and their input, the combine counter. */
	struct PostProcessor::ChainRun
	{
		const Vulkan::CommandBuffer & commandBuffer;
		const IndirectPostProcessEffect::FrameContext & context;
		Vulkan::GPUProfiler * profiler;
		// The grab pass at first, then the output of the last executed effect or combine pass.
		const Vulkan::TextureInterface * chainColor;
		// Borrowed from the stack's entries, in chain order; emptied by each flush.
		std::vector< IndirectPostProcessEffect * > pendingOverlays{};
		// The chain colour at the moment the first overlay of the batch was queued. It means
		// something only while pendingOverlays is not empty.
		const Vulkan::TextureInterface * overlayInput{nullptr};
		// Number of combine passes already recorded in this run; handed to the combine pass so it
		// can tell one from the next.
		uint32_t pingPong{0};
	};

	// Records the copy of the scene's colour and auxiliary buffers into the grab pass. Without a
	// created grab pass or a scene colour image it records nothing.
	void
	PostProcessor::recordBlit (const Vulkan::CommandBuffer & commandBuffer) const
	{
		const auto sceneColor = m_renderer.currentSceneColorImage();

		if ( m_grabPass == nullptr || !m_grabPass->isCreated() || sceneColor == nullptr )
		{
			return;
		}

		GrabPass::Sources sources;
		sources.color = sceneColor.get();
		// The layout the colour image is declared to be in depends on where the scene was drawn:
		// an attachment layout for the internal scene target, the swap chain's final layout
		// otherwise.
		sources.colorLayout = m_renderer.sceneRenderTarget() != nullptr ? VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL : m_renderer.swapChainFinalColorLayout();
		// Tied to the requirement that also picks the grab colour format in replaceGrabPass: with
		// HDR that format is 16-bit float, whatever the swap chain uses.
		sources.blitColor = m_requirements.hdr;

		/* The scene's images are kept alive for the recording by these references. */
		const std::array< std::shared_ptr< Vulkan::Image >, GrabPass::AuxiliaryCount > auxiliaries{
			m_renderer.currentSceneDepthImage(), m_renderer.currentSceneNormalsImage(), m_renderer.currentSceneMaterialPropertiesImage(),
			m_renderer.currentSceneAlbedoImage(), m_renderer.currentSceneVelocityImage(), m_renderer.currentSceneReactiveImage()
		};

		// Index by index, so the list above has to follow the order of GrabPass::Auxiliary. A
		// buffer the scene lacks is passed on as null.
		for ( size_t index = 0; index < GrabPass::AuxiliaryCount; ++index )
		{
			sources.auxiliaries[index] = auxiliaries[index].get();
		}

		m_grabPass->record(commandBuffer, sources);
	}

	// Computes the camera matrices of the main target and uploads them for the effects. When there
	// is no main target or no buffer for this slot, the context keeps its defaults.
	void
	PostProcessor::writeViewReconstruction (IndirectPostProcessEffect::FrameContext & context) const
	{
		const auto frameSlot = m_renderer.currentFrameIndex();
		const auto mainTarget = m_renderer.mainRenderTarget();

		if ( frameSlot >= m_viewReconstructionBuffers.size() || mainTarget == nullptr )
		{
			return;
		}

		const auto & viewMatrices = mainTarget->viewMatrices();
		const auto reconstruction = viewReconstruction(viewMatrices.projectionMatrix(), viewMatrices.viewMatrix(false, 0), viewMatrices.position());

		context.sparseProjection = reconstruction.sparse;

		// One buffer per frame slot: writing a single shared one could change matrices that the
		// GPU is still reading for an earlier frame.
		const auto & buffer = *m_viewReconstructionBuffers[frameSlot];

		if ( IndirectPostProcessEffect::updateUniformBufferData(buffer, reconstruction.block.data(), sizeof(reconstruction.block)) )
		{
			// Set only after a successful upload, so effects are not pointed at a block whose
			// contents belong to an earlier frame.
			context.viewReconstruction = &buffer;
		}
	}

	// Runs the effects allowed in this phase over the grabbed colour. The pre-translucency phase
	// returns true once its effects have been gone through; the other phases return whether the
	// result could be written for the direct program. False also covers a missing grab pass and an
	// empty stack.
	bool
	PostProcessor::executeIndirectPostProcessEffects (const Vulkan::CommandBuffer & commandBuffer, PostProcessStack & stack, const SceneInputs & scene, ChainPhase phase)
	{
		if ( m_grabPass == nullptr || !m_grabPass->isCreated() )
		{
			return false;
		}

		/* Nothing to run: the direct program reads this frame's grab, never the target an effect taken out last left bound. */
		if ( stack.orderedEffects().empty() )
		{
			// The pre-translucency phase leaves the descriptor set alone, since its result goes to
			// the scene colour and not to the direct program.
			if ( phase != ChainPhase::PreTranslucency )
			{
				static_cast< void >(this->bindDirectInput(*m_grabPass));
			}

			return false;
		}

		/* The census counts this run when armed for its frame or asked for its self-test. */
		bool censusTakesPart = false;
		/* Read once: the console may make the census while this run goes on; it takes part from the next one. */
		auto * census = this->overflowCensus();

		if ( census != nullptr && m_requirements.hdr )
		{
			// Has to come before countsThisFrame(), which answers for the frame prepared here.
			census->prepareFrame(m_renderer.frameCounter());

			censusTakesPart = census->countsThisFrame();
		}

		const auto now = clock_t::now();
		const auto start = chainStart();

		IndirectPostProcessEffect::FrameContext context;
		// Time is measured from the last run that was not pre-translucency, so both halves of a
		// split frame see the same previous frame. With a stamp at 1.000 s, a first half at 1.016
		// s gets 0.016 s and a second half at 1.018 s gets 0.018 s, before clamping. If the first
		// half stamped the time too, the second would get 0.002 s.
		context.deltaTime = chainDeltaTime(m_lastChainTime, now);

		if ( phase != ChainPhase::PreTranslucency )
		{
			m_lastChainTime = now;
		}

		context.time = std::chrono::duration< float >(now - start).count();

		this->writeViewReconstruction(context);

		// The context receives pointers into this local, so it has to stay in scope until the last
		// flush has been recorded.
		const GrabPassAdapters adapters{*m_grabPass};
		context.depth = adapters.held(GrabPass::Auxiliary::Depth);
		context.normals = adapters.held(GrabPass::Auxiliary::Normals);
		context.materialProperties = adapters.held(GrabPass::Auxiliary::MaterialProperties);
		context.albedo = adapters.held(GrabPass::Auxiliary::Albedo);
		context.velocity = adapters.held(GrabPass::Auxiliary::Velocity);
		context.reactive = adapters.held(GrabPass::Auxiliary::Reactive);
		context.lightSet = scene.lightSet;
		context.camera = scene.camera;
		context.backgroundLuminance = scene.backgroundLuminance;
		context.environmentStarMask = m_environmentStarMask;
		context.ambientIlluminance = scene.ambientIlluminance;
		context.participatingMedium = scene.participatingMedium;
		context.cloudSet = scene.cloudSet;
		context.skyAtmosphere = m_renderer.frameSkyAtmosphere().get();
		context.starField = m_renderer.frameStarField();
		context.preExposure = m_preExposure;
		context.temporalDiscontinuity = m_temporalDiscontinuity;
		context.renderStateIndex = scene.renderStateIndex;

		if ( const auto mainTarget = m_renderer.mainRenderTarget(); mainTarget != nullptr )
		{
			const auto & jitter = mainTarget->viewMatrices().projectionJitter();
			// Jitter and frame size come from the main target, not from the grab pass; without a
			// main target both keep the context's defaults.
			context.projectionJitter = {jitter[0], jitter[1]};
			context.frameSize = {static_cast< float >(mainTarget->extent().width), static_cast< float >(mainTarget->extent().height)};
		}

		if ( const auto toneMapping = stack.cameraToneMapping(); toneMapping != nullptr )
		{
			// Dividing by the pre-exposure leaves only the part still to be applied. With a
			// display exposure of 2.0 and an effective pre-exposure of 0.5 the effects get 4.0,
			// and 4.0 × 0.5 gives 2.0 again. context.preExposure is already filled at this point.
			context.exposure = toneMapping->displayExposure(scene.camera) / context.effectivePreExposure();
			context.shutterSpeed = toneMapping->effectiveShutterSpeed(scene.camera);
		}
		else
		{
			// Without a tone mapper the camera's own shutter speed is used, and 0 when there is no
			// camera either.
			context.shutterSpeed = scene.camera != nullptr ? scene.camera->shutterSpeed() : 0.0F;
		}

		// Availability is read from the context pointers, so canRun judges by exactly what the
		// effects will receive. The reactive copy has no flag here: no effect is skipped for lack
		// of it.
		const ChainInputs inputs{
			.phase = phase,
			.hdr = m_requirements.hdr,
			.depth = context.depth != nullptr,
			.normals = context.normals != nullptr,
			.materialProperties = context.materialProperties != nullptr,
			.albedo = context.albedo != nullptr,
			.velocity = context.velocity != nullptr,
			.scene = PostProcessStack::runConditions(m_renderer, scene.lightSet, scene.cloudSet)
		};

		ChainRun run{commandBuffer, context, m_renderer.gpuProfiler(), m_grabPass.get()};
		bool censusRecorded = false;

		// Captures by reference, so it counts the chain colour as it stands when called, not as it
		// was here. It may be called only when censusTakesPart is true, which implies a non-null
		// census.
		const auto recordCensus = [&] (bool toneMapperRuns) {
			census->recordBatch(commandBuffer, m_renderer.currentFrameIndex(), m_grabPass.get(), run.chainColor, toneMapperRuns, m_renderer.irradianceProbeVolume(), run.profiler);
			censusRecorded = true;
		};

		for ( const auto & entry : stack.orderedEffects() )
		{
			if ( entry == nullptr || !canRun(*entry, inputs) )
			{
				continue;
			}

			if ( censusTakesPart )
			{
				const auto targets = entry->radianceTargets();

				// Noted before the overlay branch, so queued effects are reported as well as those
				// executed directly. The span views the local container and is valid for this call
				// only.
				census->noteRadianceTargets(std::span< const IndirectPostProcessEffect::RadianceTarget >{targets.data(), targets.size()});
			}

			// Without a combine pass nothing could merge overlays, so such effects then go through
			// execute() below like any other.
			if ( m_combinePass != nullptr && entry->producesOverlay() )
			{
				// An effect that reads the chain colour must see the overlays queued before it.
				// With A and B pending and C reading the colour, A and B are combined first, and C
				// then opens a new batch whose input is their combined result.
				if ( !run.pendingOverlays.empty() && entry->readsChainColorUpstream(context) )
				{
					this->flushOverlays(run);
				}

				// Only the first overlay of a batch fixes the input; those that join later share
				// it.
				if ( run.pendingOverlays.empty() )
				{
					run.overlayInput = run.chainColor;
				}

				run.pendingOverlays.push_back(entry.get());

				continue;
			}

			// execute() replaces the whole chain colour, so pending overlays have to be merged
			// first or they would be missing from its input.
			this->flushOverlays(run);

			const auto slot = entry->slot();

			// The count is taken once, just before the first effect in the tone mapping slot or
			// the one after it, while the colour has not yet been tone mapped. The argument is
			// true only when a tone mapping effect is about to run, and false when a
			// post-tone-mapping effect comes first.
			if ( censusTakesPart && phase != ChainPhase::PreTranslucency && !censusRecorded && (slot == EffectSlot::ToneMapping || slot == EffectSlot::PostToneMapping) )
			{
				recordCensus(slot == EffectSlot::ToneMapping);
			}

			const Vulkan::GPUProfilerScope scope{run.profiler, commandBuffer, entry->label()};

			// Keeps the address of the texture the effect returns, so that texture has to stay
			// alive until the run's commands are recorded.
			run.chainColor = &entry->execute(commandBuffer, *run.chainColor, context);
		}

		// Overlays at the end of the stack have no later effect to trigger their merge.
		this->flushOverlays(run);

		// No effect from the tone mapping slot onward ran, so the final chain colour is counted
		// instead.
		if ( censusTakesPart && phase != ChainPhase::PreTranslucency && !censusRecorded )
		{
			recordCensus(false);
		}

		if ( phase == ChainPhase::PreTranslucency )
		{
			// If the colour is still the grab pass, no effect changed it, and copying it back
			// would bring nothing new.
			if ( run.chainColor != nullptr && run.chainColor != m_grabPass.get() )
			{
				this->recordWriteBack(commandBuffer, *run.chainColor);
			}

			return true;
		}

		/* The chain's result becomes binding 0 of the direct program; the grab pass when nothing replaced it. */
		return this->bindDirectInput(run.chainColor != nullptr ? *run.chainColor : static_cast< const Vulkan::TextureInterface & >(*m_grabPass));
	}

	// Writes the texture to binding 0 of the current frame slot's set and leaves the other
	// bindings as replaceDescriptorSets wrote them. It must run before the set is bound in this
	// frame's command buffer, since updating a bound set would invalidate the recording. Returns
	// false when the slot has no set.
	bool
	PostProcessor::bindDirectInput (const Vulkan::TextureInterface & texture) const
	{
		const auto frameSlot = m_renderer.currentFrameIndex();

		if ( frameSlot >= m_descriptorSets.size() || m_descriptorSets[frameSlot] == nullptr )
		{
			return false;
		}

		return m_descriptorSets[frameSlot]->writeCombinedImageSampler(0, texture);
	}

	// Records the queued overlays as one batch, in four steps: each effect's own passes, the
	// shared denoise, the temporal passes of the denoised effects, then one combine that yields
	// the new chain colour. The steps go over the whole batch one at a time, so that effects with
	// equal blur-target sizes can share a denoise pass. Does nothing when no overlay is queued.
	void
	PostProcessor::flushOverlays (ChainRun & run) const
	{
		if ( run.pendingOverlays.empty() )
		{
			return;
		}

		const auto & commandBuffer = run.commandBuffer;
		const auto & context = run.context;
		// Never null here: the first push of a batch sets it.
		const auto & input = *run.overlayInput;

		/* Every effect of the batch reads the same input: their results meet only in the combine pass. */
		for ( auto * effect : run.pendingOverlays )
		{
			if ( effect->usesSharedDenoise() )
			{
				const Vulkan::GPUProfilerScope scope{run.profiler, commandBuffer, effect->label(), "trace"};

				effect->recordPreDenoisePasses(commandBuffer, input, context);
			}
			else
			{
				const Vulkan::GPUProfilerScope scope{run.profiler, commandBuffer, effect->label(), "internal"};

				effect->recordOverlayPasses(commandBuffer, input, context);
			}
		}

		{
			const Vulkan::GPUProfilerScope scope{run.profiler, commandBuffer, "SharedDenoise"};

			std::vector< IndirectPostProcessEffect::DenoiseContribution > remaining;
			remaining.reserve(run.pendingOverlays.size());

			for ( auto * effect : run.pendingOverlays )
			{
				if ( effect->usesSharedDenoise() )
				{
					// An effect may have nothing to denoise this frame; its empty contribution is
					// left out so that it does not form a group.
					if ( auto contribution = effect->denoiseContribution(context); !contribution.isEmpty() )
					{
						remaining.push_back(std::move(contribution));
					}
				}
			}

			/* One denoise pass per blur-target size, in the order of each size's first contribution. */
			for ( const auto & group : DenoisePass::groupByExtent(std::move(remaining)) )
			{
				// A failure is logged and recording goes on: the remaining groups, the temporal
				// passes and the combine still follow.
				if ( m_denoisePass != nullptr && !m_denoisePass->record(commandBuffer, group, context) )
				{
					TraceError{ClassId} << "The shared denoise pass failed — the group's blur targets are stale !";
				}
			}
		}

		// These passes come after all the denoise groups, because they work on the blurred
		// results. Effects without shared denoise finished their work in the first loop.
		for ( auto * effect : run.pendingOverlays )
		{
			if ( effect->usesSharedDenoise() )
			{
				const Vulkan::GPUProfilerScope scope{run.profiler, commandBuffer, effect->label(), "temporal"};

				effect->recordPostDenoisePasses(commandBuffer, context);
			}
		}

		{
			const Vulkan::GPUProfilerScope scope{run.profiler, commandBuffer, "Combine"};

			std::vector< IndirectPostProcessEffect::CombineContribution > contributions;
			contributions.reserve(run.pendingOverlays.size());

			for ( const auto * effect : run.pendingOverlays )
			{
				// Gathered in queue order, which is the stack's order; empty contributions are
				// dropped.
				if ( auto contribution = effect->combineContribution(context); !contribution.isEmpty() )
				{
					contributions.push_back(std::move(contribution));
				}
			}

			// The combine pass exists here, since overlays are queued only when it does. It is
			// recorded even if the list of contributions turned out empty.
			run.chainColor = &m_combinePass->record(commandBuffer, input, contributions, context, run.pingPong);
			++run.pingPong;
		}

		// Makes the next flush a no-op until another overlay is queued, and lets that overlay pick
		// a new input.
		run.pendingOverlays.clear();
	}

	// Copies the chain's result over the scene colour, so that what is drawn next lands on the
	// processed image. Both images are moved to transfer layouts, blitted, and returned to the
	// layouts they came from.
	void
	PostProcessor::recordWriteBack (const Vulkan::CommandBuffer & commandBuffer, const Vulkan::TextureInterface & texture) const
	{
		const auto sceneColor = m_renderer.currentSceneColorImage();
		const auto source = texture.image();

		if ( sceneColor == nullptr || source == nullptr )
		{
			return;
		}

		// The barriers below declare the scene colour to be in the attachment layout, which
		// recordBlit also assumes only when the internal scene target exists.
		if ( m_renderer.sceneRenderTarget() == nullptr )
		{
			TraceError{ClassId} << "The pre-translucency write-back needs the internal scene target !";

			return;
		}

		const VkImageSubresourceRange everything{VK_IMAGE_ASPECT_COLOR_BIT, 0, VK_REMAINING_MIP_LEVELS, 0, VK_REMAINING_ARRAY_LAYERS};

		{
			const std::array< VkImageMemoryBarrier, 2 > barriers{{
				{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER, nullptr, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, VK_ACCESS_TRANSFER_READ_BIT,
					VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_QUEUE_FAMILY_IGNORED, VK_QUEUE_FAMILY_IGNORED, source->handle(), everything},
				{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER, nullptr, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, VK_ACCESS_TRANSFER_WRITE_BIT,
					VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_QUEUE_FAMILY_IGNORED, VK_QUEUE_FAMILY_IGNORED, sceneColor->handle(), everything}
			}};

			// Holds the blit until the colour writes of earlier passes to both images are finished
			// and visible.
			commandBuffer.pipelineBarrier(barriers, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
		}

		// Nearest filtering takes texels unblended, so at equal sizes the values arrive
		// unfiltered.
		commandBuffer.blitImage(*source, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, *sceneColor, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_FILTER_NEAREST);

		{
			const std::array< VkImageMemoryBarrier, 2 > barriers{{
				{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER, nullptr, VK_ACCESS_TRANSFER_READ_BIT, VK_ACCESS_SHADER_READ_BIT,
					VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_QUEUE_FAMILY_IGNORED, VK_QUEUE_FAMILY_IGNORED, source->handle(), everything},
				{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER, nullptr, VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_TRANSFER_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
					VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_QUEUE_FAMILY_IGNORED, VK_QUEUE_FAMILY_IGNORED, sceneColor->handle(), everything}
			}};

			// The transfer stage is among the waiting ones so that a later grab of the scene
			// colour sees the blit, the attachment stage so that further drawing does, and the
			// fragment stage covers sampling the source again.
			commandBuffer.pipelineBarrier(barriers, VK_PIPELINE_STAGE_TRANSFER_BIT,
				VK_PIPELINE_STAGE_TRANSFER_BIT | VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
		}
	}

	// Draws the full-screen quad with a program generated from the given effects, reading the
	// texture that bindDirectInput left at binding 0. It records into the render pass the caller
	// has open. Returns false, with nothing drawn, when the target, quad, program or descriptor
	// set is missing.
	bool
	PostProcessor::executeDirectPostProcessEffects (const Vulkan::CommandBuffer & commandBuffer, const std::vector< std::shared_ptr< DirectPostProcessEffect > > & effects) const
	{
		const auto mainTarget = m_renderer.mainRenderTarget();

		if ( mainTarget == nullptr || m_screenQuad == nullptr )
		{
			return false;
		}

		Tessaline::Generator::PostProcessing generator{"PostProcessing", mainTarget, m_screenQuad->topology(), m_screenQuad->flags(), effects};

		// Has to be set before the program is generated, because the pipeline is built against the
		// framebuffer the generator knows.
		if ( const auto * framebuffer = m_renderer.overlayFramebuffer(); framebuffer != nullptr )
		{
			generator.setFramebufferOverride(framebuffer);
		}

		if ( !generator.generateShaderProgram(m_renderer, "460", "core") )
		{
			TraceError{ClassId} << "Unable to generate the post-processing shader program !";

			return false;
		}

		const auto & program = generator.shaderProgram();
		const auto frameSlot = m_renderer.currentFrameIndex();

		if ( program == nullptr || program->graphicsPipeline() == nullptr || frameSlot >= m_descriptorSets.size() || m_descriptorSets[frameSlot] == nullptr )
		{
			return false;
		}

		const auto width = mainTarget->extent().width;
		const auto height = mainTarget->extent().height;

		commandBuffer.bind(*program->graphicsPipeline());

		const VkViewport viewport{0.0F, 0.0F, static_cast< float >(width), static_cast< float >(height), 0.0F, 1.0F};
		const VkRect2D scissor{{0, 0}, {width, height}};
		// Viewport and scissor are recorded on each call from the current extent, covering the
		// whole target.
		vkCmdSetViewport(commandBuffer.handle(), 0, 1, &viewport);
		vkCmdSetScissor(commandBuffer.handle(), 0, 1, &scissor);

		// Four floats, 16 bytes: width, height, seconds since the first direct draw, and a zero.
		// At 1920 × 1080 ten seconds in, that is {1920, 1080, 10, 0}. Order and size have to match
		// the push constant block of the generated shaders.
		const std::array< float, 4 > constants{static_cast< float >(width), static_cast< float >(height),
			std::chrono::duration< float >(clock_t::now() - directProgramStart()).count(), 0.0F};

		commandBuffer.pushConstants(*program->pipelineLayout(), VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof(constants), constants.data());
		// Bound with the program's own layout at set index 0, after the chain has written this
		// slot's input.
		commandBuffer.bind(*m_descriptorSets[frameSlot], *program->pipelineLayout(), VK_PIPELINE_BIND_POINT_GRAPHICS, 0);
		commandBuffer.bind(*m_screenQuad);
		commandBuffer.draw(*m_screenQuad);

		return true;
	}
}
