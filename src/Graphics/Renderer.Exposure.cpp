/* What the frame latches before it records: the pre-exposure the scene is drawn with and the frames flagged as a
 * temporal discontinuity (a new scene, a new temporal epoch, a new sky environment). */

#include "Renderer.hpp"
#include "Renderer.FrameState.hpp"

#include <cmath>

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
	Renderer::latchPreExposure (const Scenes::Scene * /*scene*/)
	{
		/* Without a camera tone mapper (no scene, or no post-processing this frame) the scene is drawn at scale 1. */
		m_frameState->quantizedAutoPreExposure = 0.0F;
		m_frameState->latchedPreExposure.store(1.0F, std::memory_order_release);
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
