#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "Base/Math/CartesianFrame.hpp"
#include "Base/PixelFactory/Color.hpp"
#include "Graphics/RenderableInstance/Lighting.hpp"

namespace Ovl::Animations
{
	class SkeletonResource;
	class AnimationClipResource;
}

namespace Ovl::Graphics
{
	namespace Renderable
	{
		class Abstract;
	}

	namespace Geometry
	{
		class Interface;
	}

	namespace Material
	{
		class Interface;
	}
}

namespace Ovl::Resources
{
	class Manager;
}

/**
 * @brief What every scene-file loader fills: plain descriptions of a scene that refer to each other by index, beside
 * the resources the loader already registered. Nothing here is a scene object.
 * @note Plain values: used by one thread at a time (the importing thread).
 */
namespace Ovl::Scenes::Loaders
{
	/** @brief One imported mesh: its renderable (null when it could not be built), geometry and layer materials. */
	struct MeshDescriptor
	{
		std::shared_ptr< Graphics::Renderable::Abstract > renderable;
		std::shared_ptr< Graphics::Geometry::Interface > geometry;
		std::vector< std::shared_ptr< Graphics::Material::Interface > > materials;
		Graphics::RenderableInstance::Lighting lighting{Graphics::RenderableInstance::Lighting::Enabled};
	};

	/** @brief One node: its local frame (relative to its parent) and what it carries. Children are indices of nodes. */
	struct NodeDescriptor
	{
		std::string name;
		Base::Math::CartesianFrame< float > frame;
		std::optional< size_t > meshIndex;
		std::optional< size_t > lightIndex;
		std::optional< size_t > cameraIndex;
		std::vector< size_t > children;
	};

	enum class LightType : uint8_t
	{
		Directional = 0,
		Point = 1,
		Spot = 2,
		Environment = 3
	};

	/** @brief One light source. Intensity in candela (point, spot) or lux (directional). */
	struct LightDescriptor
	{
		std::string name;
		Base::PixelFactory::Color< float > color{1.0F, 1.0F, 1.0F, 1.0F};
		float intensity{1.0F};
		/** @brief 0 means not given. */
		float range{0.0F};
		/** @brief Degrees. */
		float innerConeAngle{0.0F};
		/** @brief Degrees. */
		float outerConeAngle{0.0F};
		std::string imagePath;
		LightType type{LightType::Point};
	};

	/** @brief One camera: a perspective one (vertical field of view in degrees) or an orthographic one (half extents). */
	struct CameraDescriptor
	{
		std::string name;
		float fieldOfView{0.0F};
		float xMagnification{0.0F};
		float yMagnification{0.0F};
		float nearDistance{0.1F};
		/** @brief 0 means not given. */
		float farDistance{0.0F};
		/** @brief Width over height; 0 means not given. */
		float aspectRatio{0.0F};
		bool orthographic{false};
	};

	/** @brief Instanced copies of one mesh, each at a frame relative to the import frame. */
	struct InstanceSetDescriptor
	{
		std::string name;
		std::vector< Base::Math::CartesianFrame< float > > instances;
		size_t meshIndex{0};
	};

	/**
	 * @brief The import result. Indices refer to the vectors of the same bundle; readers accept default entries and
	 * out-of-range indices and skip them, and visit each node once (a node may be listed twice, or in a cycle).
	 * @note Movable, not copied.
	 */
	struct SceneData
	{
		SceneData ()
		{
			jointNodes.max_load_factor(1.0F);
		}

		SceneData (const SceneData &) = delete;
		SceneData & operator= (const SceneData &) = delete;
		SceneData (SceneData &&) noexcept = default;
		SceneData & operator= (SceneData &&) noexcept = default;
		~SceneData () = default;

		std::vector< MeshDescriptor > meshes;
		std::vector< std::shared_ptr< Animations::SkeletonResource > > skeletons;
		/** @brief Skeletal clips: their channels target joints of a skeleton. */
		std::vector< std::shared_ptr< Animations::AnimationClipResource > > animationClips;
		/** @brief Node clips: the target of each channel is an index into nodes. */
		std::vector< std::shared_ptr< Animations::AnimationClipResource > > nodeAnimations;
		std::vector< LightDescriptor > lights;
		std::vector< CameraDescriptor > cameras;
		std::vector< InstanceSetDescriptor > instanceSets;
		std::vector< NodeDescriptor > nodes;
		std::vector< size_t > rootNodes;
		std::unordered_set< size_t > jointNodes;
	};

	/** @brief The options every loader carries; a caller sets them before load(). */
	struct LoaderOptions
	{
		std::unordered_set< std::string > excludedNodeNames;
		std::unordered_set< std::string > alphaTestedMaterialNames;
		std::unordered_set< std::string > nonEmissiveMaterialNames;
		/** @brief Called once for every mesh right after its descriptor is stored; may change it. */
		std::function< void (MeshDescriptor &) > meshDescribed;
		uint32_t levelOfDetailTriangleThreshold{20000};
		bool composeUSDStage{false};
		bool generateLevelsOfDetail{false};
		bool ignoreAnimations{false};
		bool disableFaceCulling{false};
		bool stripRootMotion{false};
		/** @brief Uniform factor on vertex positions and skin data (not on node frames). */
		float scale{1.0F};
		/** @brief Above 0, every imported material reflects the environment cubemap by this amount. */
		float environmentReflection{0.0F};
		/**
		 * @brief The opening's stop token: the loader looks at it between its steps (and hands it to what reads the
		 * file), and a load asked to stop answers false, told once as cancelled (Interface::cancelled()).
		 */
		std::stop_token stopToken{};
	};

	/**
	 * @brief The abstract scene-file loader: made for one file, configured through options, used for one load().
	 * @note One thread at a time (the importing thread).
	 */
	class Interface
	{
		public:

			Interface (const Interface &) = delete;
			Interface & operator= (const Interface &) = delete;
			Interface (Interface &&) = delete;
			Interface & operator= (Interface &&) = delete;

			virtual ~Interface () = default;

			/**
			 * @brief Reads the file, registers its resources and fills the bundle.
			 * @return False when the file cannot be read or is not valid (the bundle is then to be discarded).
			 */
			virtual bool load (const std::filesystem::path & filepath, SceneData & sceneData) = 0;

			/** @brief Whether the loader reads files of this extension (with its leading dot). */
			[[nodiscard]]
			virtual bool supportsExtension (std::string_view extension) const = 0;

			/** @brief A fixed bit set offered to the host. */
			[[nodiscard]]
			virtual uint32_t capabilities () const = 0;

			/** @brief Appends the clips of a file for the joints of a skeleton; false when the loader does not offer it. */
			virtual
			bool
			loadAnimationClipsOnly (const std::filesystem::path & /*filepath*/, const Animations::SkeletonResource & /*skeleton*/, std::vector< std::shared_ptr< Animations::AnimationClipResource > > & /*clips*/)
			{
				return false;
			}

			LoaderOptions options;

		protected:

			explicit Interface (Resources::Manager & resources) noexcept : m_resources{resources} { }

			[[nodiscard]] Resources::Manager & resources () const noexcept { return m_resources; }

			/**
			 * @brief Whether the opening was asked to stop (options.stopToken); then says so once, at Info level, under the
			 * loader's tag: "The opening of '<file>' is cancelled: it was asked to stop.".
			 */
			[[nodiscard]]
			bool cancelled (const char * tracerTag, const std::string & name);

		private:

			Resources::Manager & m_resources;
			bool m_cancellationTold{false};
	};
}
