#pragma once

namespace Ovl::Graphics::Effects::Resolve
{
	/**
	 * @brief The three parameters of the anti-aliasing that FXAA and FXAASharpen share, in this order. None is checked:
	 * each holds what its creator stored.
	 */
	class FXAAParameters
	{
		public:

			/**
			 * @param subpixelQuality Weight of the sub-pixel blend (0 switches it off).
			 * @param edgeThreshold Local contrast below which a pixel is left alone, as a fraction of the brightest luma of the cross.
			 * @param edgeThresholdMin Absolute floor of that test.
			 */
			FXAAParameters (float subpixelQuality, float edgeThreshold, float edgeThresholdMin) noexcept
				: m_subpixelQuality{subpixelQuality}, m_edgeThreshold{edgeThreshold}, m_edgeThresholdMin{edgeThresholdMin}
			{

			}

			[[nodiscard]] float subpixelQuality () const noexcept { return m_subpixelQuality; }
			[[nodiscard]] float edgeThreshold () const noexcept { return m_edgeThreshold; }
			[[nodiscard]] float edgeThresholdMin () const noexcept { return m_edgeThresholdMin; }

			void setSubpixelQuality (float value) noexcept { m_subpixelQuality = value; }
			void setEdgeThreshold (float value) noexcept { m_edgeThreshold = value; }
			void setEdgeThresholdMin (float value) noexcept { m_edgeThresholdMin = value; }

		private:

			float m_subpixelQuality;
			float m_edgeThreshold;
			float m_edgeThresholdMin;
	};
}
