/* What the frame latches before it records: the pre-exposure the scene is drawn with and the frames flagged as a
 * temporal discontinuity (a new scene, a new temporal epoch, a new sky environment). */

#include "Renderer.hpp"
#include "Renderer.FrameState.hpp"

#include <cmath>
#include <limits>
#include <optional>

#include "Graphics/Effects/Camera/ToneMapping.hpp"
#include "Graphics/Photometry.hpp"
#include "Graphics/PostProcessStack.hpp"
#include "Graphics/PostProcessor.hpp"
#include "Graphics/RenderTarget/SwapChain.hpp"
#include "Scenes/Component/Camera.hpp"
#include "Scenes/Scene.hpp"

namespace Ovl::Graphics
{
	float
	Renderer::quantizeAutoPreExposure (float exposure, float & quantized) noexcept
	{
		const auto stops = std::log2(exposure);

		/* Only a drift of more than one stop moves the scale, and then to a whole power of two. */
		if ( quantized <= 0.0F || std::abs(stops - std::log2(quantized)) > 1.0F )
		{
			quantized = std::exp2(std::round(stops));
		}

		return quantized;
	}

	void
	Renderer::latchPreExposure (const Scenes::Scene * scene, const PostProcessStack * activeStack)
	{
		const auto camera = scene != nullptr ? scene->activeCamera() : nullptr;
		const auto toneMapping = activeStack != nullptr ? activeStack->cameraToneMapping() : nullptr;

		if ( toneMapping != nullptr && toneMapping->isEnabled() && toneMapping->isCreated() )
		{
			this->latchToneMappedPreExposure(*toneMapping, camera.get());

			return;
		}

		/* Without a camera tone mapper the scene is drawn at scale 1, unless its camera pins its exposure: that exposure
		 * then scales it, as the camera's settings say (aperture, time and sensitivity, then the compensation), so that a
		 * scene lit in physical units is not drawn white. */
		std::optional< float > pinned;

		if ( camera != nullptr && !camera->autoExposure.load(std::memory_order_acquire) )
		{
			const float manual = Photometry::lensExposure(camera->aperture(), camera->shutterSpeed(), camera->sensitivity(), camera->exposureCompensation());

			if ( std::isfinite(manual) && manual > 0.0F )
			{
				pinned = manual;
			}
		}

		m_frameState->quantizedAutoPreExposure = 0.0F;
		this->applyPreExposure(pinned.value_or(1.0F), pinned.has_value());
	}

	void
	Renderer::latchToneMappedPreExposure (const Effects::Camera::ToneMapping & toneMapping, const Scenes::Component::Camera * camera)
	{
		float exposure = 1.0F;

		if ( const auto override = this->preExposureOverride(); override > 0.0F )
		{
			exposure = override;
		}
		else
		{
			exposure = toneMapping.displayExposure(camera);

			if ( !std::isfinite(exposure) || exposure <= 0.0F )
			{
				exposure = 1.0F;
			}

			/* Under automatic metering the scale moves in whole stops, and only past one stop of drift. */
			if ( toneMapping.isMetering(camera) )
			{
				exposure = quantizeAutoPreExposure(exposure, m_frameState->quantizedAutoPreExposure);
			}
			else
			{
				m_frameState->quantizedAutoPreExposure = 0.0F;
			}
		}

		this->applyPreExposure(exposure, true);
	}

	void
	Renderer::applyPreExposure (float exposure, bool replacesSwapChainScale)
	{
		m_frameState->latchedPreExposure.store(exposure, std::memory_order_release);
		m_postProcessor->setPreExposure(exposure);

		if ( m_swapChain == nullptr )
		{
			return;
		}

		/* The swap chain's own pre-exposure comes back once nothing sets the frame's. */
		auto & view = m_swapChain->viewMatrices();
		auto & before = m_frameState->swapChainPreExposureBeforeCamera;

		if ( replacesSwapChainScale )
		{
			if ( std::isnan(before) )
			{
				before = view.preExposure();
			}

			if ( view.preExposure() != exposure )
			{
				view.setPreExposure(exposure);
			}
		}
		else if ( !std::isnan(before) )
		{
			view.setPreExposure(before);
			before = std::numeric_limits< float >::quiet_NaN();
		}
	}

	bool
	Renderer::TemporalDiscontinuity::latch (const std::shared_ptr< Scenes::Scene > & scene, uint64_t epoch) noexcept
	{
		const bool requested = m_requested.exchange(false, std::memory_order_acq_rel);

		if ( scene == nullptr )
		{
			m_scene.reset();
			m_framesLeft = 0;
			m_flagged = false;

			return false;
		}

		const auto remembered = m_scene.lock();

		if ( remembered == scene && epoch == m_epoch )
		{
			if ( requested )
			{
				m_framesLeft = WindowFrames;
			}
			else if ( m_framesLeft == 0 )
			{
				m_flagged = false;

				return false;
			}

			--m_framesLeft;
			m_flagged = true;

			return true;
		}

		/* Another scene, the first one, or a new epoch: this frame and the next ones of the window are flagged. */
		m_scene = scene;
		m_epoch = epoch;
		m_framesLeft = WindowFrames - 1;
		m_flagged = true;

		return true;
	}
}
