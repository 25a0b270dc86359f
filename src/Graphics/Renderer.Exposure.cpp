/* What the frame latches before it records: the pre-exposure the scene is drawn with and the frames flagged as a
 * temporal discontinuity (a new scene, a new temporal epoch, a new sky environment). */

#include "Renderer.hpp"
#include "Renderer.FrameState.hpp"

#include <cmath>
#include <limits>
#include <optional>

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
	Renderer::latchPreExposure (const Scenes::Scene * scene)
	{
		/* Without a camera tone mapper (no scene, or no post-processing this frame) the scene is drawn at scale 1, unless
		 * its camera pins its exposure: that exposure then scales it, as the camera's settings say (aperture, time and
		 * sensitivity, then the compensation), so that a scene lit in physical units is not drawn white. */
		std::optional< float > pinned;

		if ( const auto camera = scene != nullptr ? scene->activeCamera() : nullptr; camera != nullptr && !camera->autoExposure.load(std::memory_order_acquire) )
		{
			const float aperture = camera->aperture();
			/* EV100 = log2(N² / t · 100 / S); the exposure is 1 / (1.2 · 2^EV100). */
			const float luminousExposure = aperture * aperture / camera->shutterSpeed() * 100.0F / camera->sensitivity();
			const float manual = std::exp2(camera->exposureCompensation()) / (1.2F * luminousExposure);

			if ( std::isfinite(manual) && manual > 0.0F )
			{
				pinned = manual;
			}
		}

		m_frameState->quantizedAutoPreExposure = 0.0F;
		m_frameState->latchedPreExposure.store(pinned.value_or(1.0F), std::memory_order_release);

		if ( m_swapChain == nullptr )
		{
			return;
		}

		/* The chain's own pre-exposure comes back once no camera pins one. */
		auto & view = m_swapChain->viewMatrices();
		auto & before = m_frameState->swapChainPreExposureBeforeCamera;

		if ( pinned.has_value() )
		{
			if ( std::isnan(before) )
			{
				before = view.preExposure();
			}

			if ( view.preExposure() != *pinned )
			{
				view.setPreExposure(*pinned);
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
