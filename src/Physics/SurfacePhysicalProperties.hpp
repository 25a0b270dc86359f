#pragma once

namespace Ovl::Physics
{
	/** @brief The physical properties of a surface, read by the simulation from the surface's material. */
	class SurfacePhysicalProperties final
	{
		public:

			/** @brief The density in kg/m³ (1000, water, by default). */
			[[nodiscard]]
			float density () const noexcept { return m_density; }

			/** @brief Sets the density; a value that is not finite and positive is ignored. */
			void
			setDensity (float density) noexcept
			{
				if ( density > 0.0F && density <= 3.40282e+38F )
				{
					m_density = density;
				}
			}

		private:

			float m_density{1000.0F};
	};
}
