#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Base/ClassIdentity.hpp"
#include "Resources/ResourceTrait.hpp"
#include "Vulkan/OwnedTexture.hpp"

namespace Ovl::Base
{
	class ThreadPool;
}

namespace Ovl::Graphics
{
	class Renderer;

	/**
	 * @brief The shape of one cumulus cloud grown from a seed and a few parameters: a flattened dome merged with puffs,
	 * its surface displaced by cellular noise, stored as a 3D R8G8 texture (density, conservative distance). Container
	 * "Cloud shape manager", store "CloudShapes".
	 * @note The generation runs on the loading thread and touches only this resource; the upload holds the transfer
	 * manager's mutex. The voxel bytes stay in memory after the upload.
	 */
	class CloudShapeResource final : public Vulkan::OwnedTexture, public Resources::ResourceTrait
	{
		public:

			OVL_DECLARE_RESOURCE_IDENTITY("CloudShapeResource");

			static constexpr uint8_t Complexity{0};

			static constexpr uint32_t MinResolution{16};
			static constexpr uint32_t MaxResolution{256};
			static constexpr uint32_t MaxPuffs{256};
			static constexpr uint32_t MinSide{8};

			/** @brief The parameters of a shape; the generator clamps them in place. */
			struct Parameters
			{
				uint32_t seed{1};
				uint32_t resolution{128};
				float heightRatio{0.6F};
				float depthRatio{0.8F};
				uint32_t puffCount{48};
				float billowStrength{0.35F};
				float flatBase{0.45F};
				float edgeSoftness{0.08F};
			};

			/** @brief One grown shape: voxels x fastest, then y, then z, two bytes each (density, distance). */
			struct Grown
			{
				std::vector< uint8_t > voxels;
				uint32_t width{0};
				uint32_t height{0};
				uint32_t depth{0};
				uint32_t puffCount{0};
				uint64_t occupiedVoxels{0};
			};

			CloudShapeResource (Resources::AbstractServiceProvider & serviceProvider, std::string name, uint32_t flags = 0) noexcept
				: OwnedTexture{Volume3D}, ResourceTrait{serviceProvider, std::move(name), flags}
			{
			}

			CloudShapeResource (const CloudShapeResource & copy) = delete;
			CloudShapeResource (CloudShapeResource && other) = delete;
			CloudShapeResource & operator= (const CloudShapeResource & copy) = delete;
			CloudShapeResource & operator= (CloudShapeResource && other) = delete;

			~CloudShapeResource () override;

			/** @brief The parameters with every range applied (resolution 16 to 256, puffs 1 to 256, edge softness one voxel to 0.5, …). */
			[[nodiscard]]
			static Parameters clamped (const Parameters & parameters) noexcept;

			/** @brief (1, hy, hz): the half extents relative to the half width, after clamping. */
			[[nodiscard]]
			static std::array< float, 3 > proportionsOf (const Parameters & parameters) noexcept;

			/** @brief "CloudShape+s…+r…+h…+d…+p…+b…+f…+e…" from the unclamped parameters. */
			[[nodiscard]]
			static std::string resourceName (const Parameters & parameters);

			/** @brief Grows the voxels of clamped parameters; the voxel pass runs on the pool when one is given. Any thread. */
			[[nodiscard]]
			static Grown grow (const Parameters & parameters, Base::ThreadPool * pool = nullptr);

			/** @brief The default parameters. */
			bool load () override;

			/** @brief "Seed", "Resolution", "PuffCount" (unsigned), "HeightRatio", "DepthRatio", "BillowStrength", "FlatBase", "EdgeSoftness" (numbers) over the defaults. */
			bool load (const Json::Value & data) override;

			/** @brief Stores the parameters (clamped) and grows the shape. @return false, with an Error, when no voxel has density. */
			bool load (const Parameters & parameters);

			bool onDependenciesLoaded (const std::stop_token & stopToken) override;

			/** @brief Makes the 3D image (its mip chain by blits), the view and the sampler. @return false, with an Error, on failure. */
			bool createOnHardware (Renderer & renderer);

			void destroyFromHardware () noexcept;

			[[nodiscard]]
			size_t memoryOccupied () const noexcept override { return sizeof(*this) + m_voxels.size(); }

			[[nodiscard]]
			const Parameters & parameters () const noexcept { return m_parameters; }

			[[nodiscard]]
			const std::vector< uint8_t > & voxels () const noexcept { return m_voxels; }

			[[nodiscard]]
			const std::array< float, 3 > & proportions () const noexcept { return m_proportions; }

			[[nodiscard]]
			float occupancy () const noexcept { return m_occupancy; }

			[[nodiscard]]
			uint32_t width () const noexcept { return m_width; }

			[[nodiscard]]
			uint32_t height () const noexcept { return m_height; }

			[[nodiscard]]
			uint32_t depth () const noexcept { return m_depth; }

		private:

			Parameters m_parameters;
			std::vector< uint8_t > m_voxels;
			std::array< float, 3 > m_proportions{1.0F, 0.0F, 0.0F};
			uint32_t m_width{0};
			uint32_t m_height{0};
			uint32_t m_depth{0};
			float m_occupancy{0.0F};
	};
}
