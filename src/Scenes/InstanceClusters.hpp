#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Base/Math/CartesianFrame.hpp"
#include "Graphics/RenderableInstance/Lighting.hpp"

namespace Ovl::Graphics::Renderable
{
	class Abstract;
}

namespace Ovl::Scenes
{
	class Scene;

	/** @brief How buildInstanceClusters() splits copies into cells and draws each cell. A plain value. */
	struct InstanceClusterOptions
	{
		/** @brief The wished number of copies per cell; 0 is invalid. */
		uint64_t targetInstancesPerCell{1024};
		/** @brief The lower bound of a cell edge, in world units; above 0. */
		float minimumCellSize{1.0F};
		/** @brief The upper bound of a cell edge; not below the minimum. */
		float maximumCellSize{4096.0F};
		Graphics::RenderableInstance::Lighting lighting{Graphics::RenderableInstance::Lighting::Enabled};
		/** @brief The maximum draw distance of each cell; 0 or less is unbounded. */
		float drawDistance{1000.0F};
		/** @brief The shadow distance of each cell; 0 or less is unbounded. */
		float shadowDistance{200.0F};
		uint32_t shadowLODBias{0};
	};

	/** @brief The largest coordinate magnitude a clustered copy may have; a copy beyond it, or not finite, is skipped. */
	constexpr float MaximumClusterCoordinate{1.0e15F};

	/**
	 * @brief Places copies of one renderable at world frames as one static entity per cubic grid cell
	 * (base name + "/cell-" + k), each carrying one instanced MultipleVisuals (entity name + "/Visuals").
	 * @return The number of cells created: 0 for a null renderable, no copy or invalid options (an error trace). A cell
	 * whose entity cannot be created is skipped with a warning. Copies whose position is not finite, lies beyond
	 * MaximumClusterCoordinate or falls in no representable cell are skipped with one warning giving their count: the
	 * others cluster as they would alone. On the thread holding exclusive access to the scene.
	 */
	size_t buildInstanceClusters (Scene & scene, const std::string & baseName, const std::shared_ptr< Graphics::Renderable::Abstract > & renderable, const std::vector< Base::Math::CartesianFrame< float > > & copies, const InstanceClusterOptions & options) noexcept;
}
