#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "Base/Animation.hpp"
#include "Base/Math/Matrix.hpp"
#include "Base/Math/Quaternion.hpp"
#include "Base/Math/Vector.hpp"
#include "Base/VertexFactory/Shape.hpp"
#include "Scenes/Loaders/SceneData.hpp"

/**
 * @brief FBX files read through assimp into a plain source scene (metres, right-handed, Y up, pivots folded, faces
 * triangulated, one mesh per source mesh with one part per material, one skin per skinned mesh), and the analysis of
 * that scene into an asset the loader turns into resources. Nothing here refers to assimp's scene once read. assimp
 * reads a file in a process of its own (ImporterProgramName); its answer is rebuilt here (Scenes/Loaders/FBXImportWire).
 * @note Plain values and functions of the importing thread. Messages go under "FBXLoader".
 */
namespace Ovl::Scenes::Loaders::FBX
{
	inline constexpr auto TracerTag{"FBXLoader"};

	/** @brief The setting that caps the size of an FBX file read (assimp has no allocation limit of its own). */
	inline constexpr auto MaxFileSizeKey{"Core/Import/FBXMaxFileSize"};
	/** @brief Its default: 256 MiB. */
	inline constexpr uint64_t DefaultMaxFileSize{256ULL << 20U};
	/**
	 * @brief The program that runs assimp's reader on a file, in a process of its own: a fault, a hang or a runaway
	 * allocation inside assimp ends that process, and the file is refused. It is looked for beside the engine's library
	 * only (the directory of the loaded libOvalis, found with dladdr), where the build places it: whatever installs the
	 * library installs the program beside it. Without it, every FBX file is refused.
	 */
	inline constexpr auto ImporterProgramName{"OvalisFBXImporter"};
	/** @brief The longest an import may take before its process is stopped and the file refused. */
	inline constexpr std::chrono::milliseconds ImportTimeLimit{120000};
	/**
	 * @brief The address space the importer's process may use: ImporterMemoryFloor plus ImporterMemoryPerFileByte per byte
	 * of the file (at most 9 GiB under the default cap). Not applied in a sanitizer build (its shadow memory alone
	 * reserves terabytes of address space); the time limit still is.
	 */
	inline constexpr uint64_t ImporterMemoryFloor{1ULL << 30U};
	inline constexpr uint64_t ImporterMemoryPerFileByte{32};
	/** @brief Samples per second of the baked clips. */
	inline constexpr double BakeRate{30.0};
	/** @brief The most keys (samples × joints × 3) one baked stack may hold. */
	inline constexpr uint64_t MaxBakedKeys{4194304};
	/** @brief A mesh whose triangle count times three does not fit 32 bits is refused. */
	inline constexpr uint64_t MaxMeshTriangles{1431655766};

	using Vector3 = Base::Math::Vector< 3, float >;
	using Quaternion = Base::Math::Quaternion< float >;
	using Matrix4 = Base::Math::Matrix< 4, float >;
	using Bytes = std::shared_ptr< const std::vector< std::byte > >;

	/* ---- The source scene: what the adapter hands the analysis, already converted. ---- */

	/** @brief A local transform: translation, rotation, scale. */
	struct Transform
	{
		Vector3 translation{0.0F, 0.0F, 0.0F};
		Quaternion rotation{0.0F, 0.0F, 0.0F, 1.0F};
		Vector3 scale{1.0F, 1.0F, 1.0F};
	};

	/** @brief A texture a material names: a file path (slashes) or embedded bytes. */
	struct SourceTexture
	{
		std::string name;
		/** @brief The path as the file writes it, backslashes turned into slashes. */
		std::string filename;
		/** @brief Embedded encoded bytes (null or empty for none). */
		Bytes content;
		/** @brief False for a texture that is not a file (procedural, layered). */
		bool isFile{true};
	};

	/** @brief A material's values as the file gives them (empty = not given) and its texture indices. */
	struct SourceMaterial
	{
		std::string name;
		std::optional< uint32_t > baseColorTexture, roughnessTexture, metalnessTexture, normalTexture, occlusionTexture, emissionTexture, opacityTexture;
		std::optional< std::array< float, 4 > > baseColor;
		std::optional< float > roughness, metalness, emissionFactor, specularFactor, opacity;
		std::optional< std::array< float, 3 > > emissionColor, specularColor;
		bool physicallyBased{false};
		bool doubleSided{false};
	};

	/** @brief One bone weight of a corner. */
	struct Influence
	{
		uint32_t cluster{0};
		float weight{0.0F};
	};

	/** @brief A group of faces drawn with one material slot of the mesh. */
	struct SourcePart
	{
		std::vector< uint32_t > faces;
	};

	/** @brief A mesh: corners (each its own vertex), faces as corner ranges, parts, skin weights per corner. */
	struct SourceMesh
	{
		std::string name;
		std::vector< Vector3 > positions;
		std::vector< Vector3 > normals;
		/** @brief (u, v) of the first set. */
		std::vector< std::array< float, 2 > > uvs;
		/** @brief Face f holds the corners faceCorners[faceOffsets[f] .. faceOffsets[f + 1]). */
		std::vector< uint32_t > faceCorners;
		std::vector< uint32_t > faceOffsets{0};
		std::vector< SourcePart > parts;
		/** @brief Material indices of the scene, one per part; empty = no material. */
		std::vector< std::optional< uint32_t > > materials;
		/** @brief Per corner, its influences in the skin's order (empty without skin). */
		std::vector< std::vector< Influence > > influences;
		std::optional< uint32_t > skin;

		[[nodiscard]] size_t faceCount () const noexcept { return faceOffsets.empty() ? 0 : faceOffsets.size() - 1; }
	};

	/** @brief A cluster: its bone node (empty for none) and the geometry-to-bone matrix. */
	struct SourceCluster
	{
		std::optional< size_t > boneNode;
		Matrix4 geometryToBone{};
	};

	struct SourceSkin
	{
		std::string name;
		std::vector< SourceCluster > clusters;
	};

	/** @brief A node below the scene root; parent empty = directly under the root. */
	struct SourceNode
	{
		std::string name;
		uint64_t elementId{0};
		std::optional< size_t > parent;
		Transform local;
		std::optional< size_t > mesh;
	};

	/** @brief The keys of one animated node, times in seconds from the stack's start. */
	struct NodeCurves
	{
		std::vector< std::pair< double, Vector3 > > translations;
		std::vector< std::pair< double, Quaternion > > rotations;
		std::vector< std::pair< double, Vector3 > > scales;
	};

	/** @brief An animation stack: its time range (seconds) and the curves of its nodes by node index. */
	struct SourceStack
	{
		std::string name;
		double begin{0.0};
		double end{0.0};
		std::vector< std::pair< size_t, NodeCurves > > curves;
	};

	struct SourceScene
	{
		std::vector< SourceTexture > textures;
		std::vector< SourceMaterial > materials;
		std::vector< SourceMesh > meshes;
		std::vector< SourceSkin > skins;
		std::vector< SourceStack > stacks;
		std::vector< SourceNode > nodes;
	};

	/* ---- The adapter. ---- */

	/** @brief Where assimp reads a file. */
	enum class Isolation : uint8_t
	{
		/** @brief In the importer's process (ImporterProgramName), under the time and memory limits. */
		Process,
		/** @brief In the calling process: a fault inside assimp ends it. For comparisons and measures only. */
		InProcess
	};

	/** @brief How a file is read. */
	struct ReadOptions
	{
		/** @brief Geometry, materials and textures too (false: nodes and animation only). */
		bool full{true};
		uint64_t maxFileSize{DefaultMaxFileSize};
		Isolation isolation{Isolation::Process};
		std::chrono::milliseconds timeLimit{ImportTimeLimit};
		/** @brief The opening's stop token: once requested, the importer's process is stopped and the read answers nothing. */
		std::stop_token stopToken{};
	};

	/** @brief The importer's memory limit for a file of this size. */
	[[nodiscard]]
	constexpr uint64_t
	importerMemoryLimit (uint64_t fileSize) noexcept
	{
		return ImporterMemoryFloor + ImporterMemoryPerFileByte * fileSize;
	}

	/** @brief The importer program beside the loaded library; empty when it is not there (error traced). Any thread. */
	[[nodiscard]]
	std::filesystem::path importerProgram ();

	/**
	 * @brief Whether a file of this size may be read under the cap; false after the error "The FBX '" path "' is N
	 * bytes, above the cap of M bytes (Core/Import/FBXMaxFileSize), refused !".
	 */
	bool fileSizeAllowed (const std::filesystem::path & path, uint64_t fileSize, uint64_t maxFileSize);

	/**
	 * @brief Why the embedded contents of an ASCII FBX (the quoted strings of each "Content:" value) are not base64, as
	 * "a byte 0xF6 outside the base64 alphabet at offset 28148"; nothing when they are, or for a binary FBX (its contents
	 * are raw bytes). assimp 5.2 frees twice on a content with a byte outside the alphabet: such a file is refused before
	 * the importer runs, with this precise reason (any other fault of assimp's ends only the importer). Any thread.
	 */
	[[nodiscard]]
	std::optional< std::string > embeddedContentFault (std::span< const std::byte > bytes);

	/**
	 * @brief Reads a file through assimp (only that file is opened; in the importer's process unless the options say
	 * otherwise) and converts it to metres, right-handed, Y up.
	 * @return Empty after the error "Failed to parse '" path "' :\n" + assimp's text (the prefix given), or when the
	 * file is not readable or above the cap, or after an error naming the file when the importer died, outlived its
	 * time limit, passed its memory limit or gave a damaged answer. Blocks for the import; any thread.
	 */
	[[nodiscard]]
	std::optional< SourceScene > readScene (const std::filesystem::path & path, const ReadOptions & options, std::string_view parseFailurePrefix = "Failed to parse '");

	/**
	 * @brief The embedded bytes of texture textureIndex of a file (textures numbered as readScene() numbers them).
	 * Read in the importer's process, as readScene() reads.
	 * @return False when the file cannot be read again (error) or the texture is absent or not embedded (silent).
	 */
	bool readEmbeddedContent (const std::filesystem::path & path, uint32_t textureIndex, uint64_t maxFileSize, std::vector< std::byte > & bytes);

	/** @brief The local transform of a node at a time of a stack: its keys interpolated (linear, slerp), else its rest. */
	[[nodiscard]]
	Transform evaluateTransform (const SourceScene & scene, const SourceStack & stack, size_t node, double time);

	/* ---- The analysis. ---- */

	enum class ImageSource : uint8_t
	{
		NotFile = 0,
		Unresolved = 1,
		Embedded = 2,
		File = 3
	};

	struct Image
	{
		std::string imageKey;
		std::string textureKey;
		Bytes embeddedData;
		/** @brief The image file: the directory joined with relativePath. */
		std::filesystem::path filePath;
		/** @brief The path below the FBX's directory the file is read through (confined). */
		std::filesystem::path relativePath;
		/** @brief The file's path as the FBX writes it (its separators made '/'), for the messages. */
		std::string writtenPath;
		uint64_t embeddedSize{0};
		/** @brief A Pixmap::Format: 1 Targa, 2 PNG, 3 JPEG. */
		uint8_t format{0};
		ImageSource source{ImageSource::NotFile};
	};

	struct TextureSlot
	{
		uint32_t textureIndex{0};
		bool srgb{false};
	};

	struct Material
	{
		std::string name;
		std::optional< TextureSlot > baseColorTexture, roughnessTexture, metalnessTexture, normalTexture, occlusionTexture, emissiveTexture, opacityTexture;
		std::array< float, 4 > baseColor{0.0F, 0.0F, 0.0F, 1.0F};
		std::array< float, 4 > emissiveColor{0.0F, 0.0F, 0.0F, 1.0F};
		std::array< float, 3 > specularColor{1.0F, 1.0F, 1.0F};
		float roughness{0.5F};
		float metalness{0.0F};
		float emissiveStrength{0.0F};
		float opacity{1.0F};
		float specularFactor{1.0F};
		bool hasEmission{false};
		bool physicallyBased{false};
	};

	struct MeshPart
	{
		std::optional< uint32_t > materialIndex;
		bool doubleSided{false};
	};

	struct Mesh
	{
		std::string geometryKey;
		std::string meshKey;
		std::shared_ptr< Base::VertexFactory::Shape< float, uint32_t > > shape;
		std::vector< MeshPart > parts;
		std::optional< uint32_t > skinIndex;
	};

	/**
	 * @brief One skin per deformer with clusters: a joint per cluster, in cluster order unless a parent would come after
	 * its child (then parents first); the skin's slot c names the joint of cluster c.
	 */
	struct Skin
	{
		std::string name;
		Base::Animation::Skeleton< float > skeleton;
		Base::Animation::Skin< float > skin;
		/** @brief The scene node of each skeleton joint (empty for a cluster without bone). */
		std::vector< std::optional< size_t > > jointNodes;
	};

	struct Clip
	{
		std::string key;
		std::string name;
		std::vector< Base::Animation::AnimationChannel< float > > channels;
		float duration{0.0F};
	};

	struct Asset
	{
		Asset ()
		{
			jointNodes.max_load_factor(1.0F);
		}

		std::vector< Image > images;
		std::vector< Material > materials;
		std::vector< Mesh > meshes;
		std::vector< std::optional< Skin > > skins;
		std::vector< Clip > clips;
		std::vector< NodeDescriptor > nodes;
		std::vector< size_t > rootNodes;
		std::unordered_set< size_t > jointNodes;
	};

	/** @brief The format hint of an embedded texture by its name's ending: 1 ".tga", 3 ".jpg"/".jpeg", else 2 (PNG). */
	[[nodiscard]]
	uint8_t embeddedFormatHint (std::string_view filename) noexcept;

	/**
	 * @brief Describes the scene: images (B), materials (C), meshes, skins and clips (unless ignoreAnimations), nodes.
	 * Never fails as a whole; local problems are traced.
	 */
	[[nodiscard]]
	Asset analyse (const SourceScene & scene, const std::string & prefix, const std::filesystem::path & directory, const LoaderOptions & options);

	/**
	 * @brief Bakes the stacks of a scene for the joints of a skeleton found by name (keys: prefix + "Animation/" + the
	 * clip's name; clip name = name with one stack, name + "_" + s otherwise). Empty after an error when no joint name
	 * is found.
	 */
	[[nodiscard]]
	std::vector< Clip > analyseClipsOnly (const SourceScene & scene, const Base::Animation::Skeleton< float > & skeleton, const std::string & name, const std::string & prefix, const LoaderOptions & options);

	/**
	 * @brief Bakes one stack at 30 Hz for the joint nodes (an entry may be empty): per joint slot a translation, a
	 * rotation and a scale channel. Nothing for an empty or non-finite range (warning) or above MaxBakedKeys (warning).
	 */
	[[nodiscard]]
	std::vector< Base::Animation::AnimationChannel< float > > sampleAnimStack (const SourceScene & scene, const SourceStack & stack, const std::vector< std::optional< size_t > > & jointNodes, float scale);
}
