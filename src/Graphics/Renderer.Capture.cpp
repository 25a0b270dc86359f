/* The renderer's look at the frame after its body was recorded: the frame diagnostics record, and the frame capture
 * that copies presented frames into image files. */

#include "Renderer.hpp"
#include "Renderer.FrameState.hpp"

#include <algorithm>

#include "Base/IO.hpp"
#include "FileSystem.hpp"
#include "Graphics/Effects/Camera/ToneMapping.hpp"
#include "Graphics/OverflowCensus.hpp"
#include "Graphics/PostProcessStack.hpp"
#include "Graphics/PostProcessor.hpp"
#include "Graphics/RenderTarget/SwapChain.hpp"
#include "Graphics/ViewReconstructionGLSL.hpp"
#include "Scenes/Scene.hpp"
#include "PrimaryServices.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/Image.hpp"
#include "Window.hpp"

namespace Ovl::Graphics
{
	namespace
	{
		/* The render-state slot of the view matrices the frame reads: the scene's read slot once scenes publish theirs,
		 * the first one until then. */
		constexpr uint32_t FrameReadSlot{0};
	}

	FrameDiagnostics
	Renderer::frameDiagnostics () const
	{
		const std::lock_guard< std::mutex > lock{m_frameState->diagnosticsLock};

		return m_frameState->frameDiagnostics;
	}

	void
	Renderer::publishFrameDiagnostics (const Scenes::Scene * scene)
	{
		FrameDiagnostics record{};
		record.renderedFrame = this->frameCounter();

		if ( const auto * census = m_postProcessor->overflowCensus(); census != nullptr )
		{
			record.census = census->snapshot();
		}
		else
		{
			/* Not made yet: arming makes it. Only a failed creation leaves it unavailable. */
			record.census.available = !m_postProcessor->overflowCensusFailed();
		}

		auto * stack = scene != nullptr ? scene->postProcessStack() : nullptr;

		/* The tone mapper's metering is valid only in a frame it was enabled and created in. */
		if ( const auto toneMapping = stack != nullptr ? stack->cameraToneMapping() : nullptr; toneMapping != nullptr && toneMapping->isEnabled() && toneMapping->isCreated() )
		{
			const auto camera = scene->activeCamera();

			record.toneMapper = true;
			record.autoMetering = toneMapping->isMetering(camera.get());
			record.meteredLuminance = toneMapping->meteredLuminance();
			record.meteredSensitivity = toneMapping->meteredSensitivity();
			record.meteredShutterSpeed = toneMapping->meteredShutterSpeed();
			record.rejected = static_cast< uint32_t >(std::max(toneMapping->rejectedMeasurements(), 0));
		}

		record.preExposure = this->latchedPreExposure();
		record.preExposureOverridden = this->preExposureOverride() > 0.0F;

		if ( m_swapChain != nullptr )
		{
			/* With a scene, its logic cycle publishes the view into the other slots meanwhile: read the frame's own. */
			const auto readSlot = scene != nullptr ? scene->renderReadSlot() : FrameReadSlot;

			record.sparseProjection = ViewReconstructionGLSL::isSparseProjection(m_swapChain->viewMatrices().projectionMatrix(readSlot));
		}

		if ( stack != nullptr )
		{
			stack->publishFrameDiagnostics(record);
		}

		const std::lock_guard< std::mutex > lock{m_frameState->diagnosticsLock};

		m_frameState->frameDiagnostics = record;
	}

	bool
	Renderer::recordFrameCapture (const Scenes::Scene * scene, const Vulkan::CommandBuffer & commandBuffer, uint32_t imageIndex)
	{
		const auto * image = this->swapChainColorImage(imageIndex);

		if ( image == nullptr )
		{
			return false;
		}

		FrameCapture::FrameMetadata metadata{};
		metadata.rendererFrame = this->frameCounter();

		/* With a scene, its logic cycle publishes the view into the other slots meanwhile: read the frame's own. */
		const auto readSlot = scene != nullptr ? scene->renderReadSlot() : FrameReadSlot;
		const auto & viewMatrices = m_swapChain->viewMatrices();
		const auto & view = viewMatrices.viewMatrix(readSlot, false, 0);
		const auto & position = viewMatrices.position(readSlot);
		const auto & jitter = viewMatrices.projectionJitter();

		std::copy_n(view.data(), metadata.viewMatrix.size(), metadata.viewMatrix.begin());
		std::copy_n(position.data(), metadata.cameraPosition.size(), metadata.cameraPosition.begin());
		std::copy_n(jitter.data(), metadata.jitterNDC.size(), metadata.jitterNDC.begin());

		/* Without an active camera (scenes have none yet) the camera values stay 0 and no exposure block is written. */
		metadata.preExposure = this->latchedPreExposure();
		metadata.temporalDiscontinuity = m_frameState->temporalDiscontinuity.flagged();

		return m_frameCapture.recordCopy(commandBuffer, *image, m_swapChain->finalColorLayout(), this->currentFrameIndex(), metadata);
	}

	FrameCapture::Result
	Renderer::captureFrames (uint32_t count, bool temporal, std::chrono::milliseconds timeout, uint32_t triggerFrame, const std::function< void () > & action)
	{
		if ( m_swapChain == nullptr )
		{
			return {{}, "There is no swap-chain to capture.", false};
		}

		const auto directory = m_primaryServices.fileSystem().userDataDirectory("captures");

		if ( !Base::IO::directoryExists(directory) || !Base::IO::writable(directory) )
		{
			return {{}, "Unable to write in the captures directory " + directory.string() + ".", false};
		}

		/* The extent as the rendering thread last published it: the chain itself may be rebuilt meanwhile. */
		const auto extent = m_frameState->swapChainExtent.load(std::memory_order_acquire);
		const auto width = static_cast< uint32_t >(extent >> 32);
		const auto height = static_cast< uint32_t >(extent & 0xFFFFFFFFU);

		std::string error;

		if ( !m_frameCapture.arm(m_device, m_primaryServices.threadPool(), width, height, count, directory, temporal, error) )
		{
			return {{}, std::move(error), false};
		}

		return m_frameCapture.waitForCompletion(timeout, triggerFrame, action);
	}

	void
	Renderer::publishSwapChainExtent () noexcept
	{
		const auto extent = m_swapChain != nullptr ? Window::packExtent(m_swapChain->width(), m_swapChain->height()) : 0;

		m_frameState->swapChainExtent.store(extent, std::memory_order_release);
	}
}
