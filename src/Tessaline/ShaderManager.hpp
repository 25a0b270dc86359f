#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <volk.h>

#include "Base/ClassIdentity.hpp"
#include "Base/ObservableTrait.hpp"
#include "Base/StaticVector.hpp"
#include "ServiceInterface.hpp"
#include "Types.hpp"

namespace Ovl
{
	class PrimaryServices;
}

namespace Ovl::Vulkan
{
	class Device;
	class ShaderModule;
}

namespace Ovl::Tessaline
{
	class AbstractShader;
	class GLSLCompiler;
	class Program;

	/**
	 * @brief The shader service: compiles GLSL to SPIR-V with glslang, keeps one module per device and generated
	 * source, reuses SPIR-V from an on-disk binary cache ("shader-binaries") and dumps generated sources on request
	 * ("generated-shaders").
	 * @note Start and stop on the main thread. Once started, every module, compile and cache operation may run on
	 * any thread at the same time: the maps and the cache files are guarded by the service's own lock, a source
	 * being compiled by one thread is awaited by the others, and compilations themselves run outside the lock.
	 * Notifications are delivered on the thread that compiled.
	 */
	class ShaderManager final : public ServiceInterface, public Base::ObservableTrait
	{
		public:

			OVL_DECLARE_CLASS_IDENTITY("ShaderManagerService");

			/** @brief The notification codes. */
			enum NotificationCode : int32_t
			{
				/** A compilation succeeded; the payload is the compilation label (std::string). */
				ShaderCompiled = 0,
				/** A compilation failed; the payload is the label and the annotated listing (std::pair of std::string). */
				ShaderCompilationFailed = 1
			};

			/** @brief The most modules of one program. */
			static constexpr size_t MaxProgramModules{5};

			using ProgramModules = Base::StaticVector< std::shared_ptr< Vulkan::ShaderModule >, MaxProgramModules >;

			static constexpr auto ShowInformationKey{"Core/Video/ShowInformation"};
			/** @brief When on, every compilation traces the numbered listing of the source glslang reads. */
			static constexpr auto ShowSourceCodeKey{"Core/Graphics/Shader/ShowSourceCode"};
			static constexpr auto EnableSourceCodeDumpKey{"Core/Graphics/Shader/EnableSourceCodeDump"};
			static constexpr auto EnableBinaryCacheKey{"Core/Graphics/Shader/EnableBinaryCache"};
			static constexpr auto BinaryCacheDirectoryName{"shader-binaries"};
			static constexpr auto SourceDumpDirectoryName{"generated-shaders"};

			/** @brief The binary cache file header: "OSBC", the format version, then the fields written by cacheShaderBinary(). */
			static constexpr uint32_t CacheMagic{0x4F534243};
			static constexpr uint32_t CacheFormatVersion{1};
			static constexpr size_t CacheHeaderSize{48};
			/** @brief The largest binary cache file read (a generated stage is a few hundred KiB at most); a larger one is erased. */
			static constexpr uint64_t MaxBinaryCacheFileBytes{16ULL << 20U};

			explicit ShaderManager (PrimaryServices & primaryServices);

			ShaderManager (const ShaderManager & copy) = delete;
			ShaderManager (ShaderManager && other) = delete;
			ShaderManager & operator= (const ShaderManager & copy) = delete;
			ShaderManager & operator= (ShaderManager && other) = delete;

			~ShaderManager () override;

			/** @brief The Vulkan version to compile for (before the start): anything past 1.2 is stored as 1.2. */
			void setTargetAPIVersion (uint32_t version) noexcept;

			[[nodiscard]]
			uint32_t targetAPIVersion () const noexcept { return m_targetAPIVersion; }

			/** @brief Whether generated source code is shown ("Core/Graphics/Shader/ShowSourceCode", read at initialisation). */
			[[nodiscard]]
			bool showSourceCode () const noexcept { return m_showSourceCode; }

			/**
			 * @brief The modules of every stage of a program, in its module order; the fragment module carries the
			 * program's specialization constants (a module of its own: modules shared by other programs are never
			 * changed). @return an empty list (traced) when one module cannot be made.
			 */
			[[nodiscard]]
			ProgramModules getShaderModules (const std::shared_ptr< Vulkan::Device > & device, const std::shared_ptr< Program > & program, const char * generatorClassId);

			/** @brief The module of a generated stage, made once per device and source (dump, then cache or glslang). nullptr on failure (traced). */
			[[nodiscard]]
			std::shared_ptr< Vulkan::ShaderModule > getShaderModuleFromGeneratedShader (const std::shared_ptr< Vulkan::Device > & device, const AbstractShader & shader, const char * dumpSubDirectory = nullptr);

			/**
			 * @brief The module of a hand-written source, its SPIR-V read from the binary cache when a run compiled the same
			 * source before, else compiled and cached (no map, no dump). nullptr on failure (traced).
			 */
			[[nodiscard]]
			std::shared_ptr< Vulkan::ShaderModule > getShaderModuleFromSourceCode (const std::shared_ptr< Vulkan::Device > & device, const std::string & name, ShaderType type, const std::string & sourceCode);

			/** @brief Compiles a generated stage. @return false (traced, notified) on a failure. */
			bool compile (const AbstractShader & shader, std::vector< uint32_t > & binary);

			/** @brief Compiles a source. @return false (traced with the annotated listing, notified) on a failure. */
			bool compile (const std::string & name, ShaderType type, const std::string & sourceCode, std::vector< uint32_t > & binary);

			/** @brief The Vulkan stage bit of a stage kind; 0 for ShaderType::None. */
			[[nodiscard]]
			static VkShaderStageFlagBits vkShaderType (ShaderType type) noexcept;

			/** @brief "VERTEX SHADER (name)": the label of a compilation in traces and notifications. */
			[[nodiscard]]
			static std::string compilationLabel (ShaderType type, const std::string & name);

			/* Binary cache and source dumps. */

			/** @brief What names a cache file and is checked in its header: the stage's name, source hash and kind. */
			struct BinaryCacheKey
			{
				std::string name;
				uint64_t hash{0};
				ShaderType type{ShaderType::None};
			};

			/** @brief The cache key of a generated stage. */
			[[nodiscard]]
			static BinaryCacheKey binaryCacheKey (const AbstractShader & shader);

			/** @brief The cache key of a hand-written source: its hash covers the kind and the text. */
			[[nodiscard]]
			static BinaryCacheKey binaryCacheKey (const std::string & name, ShaderType type, const std::string & sourceCode);

			/** @brief Erases the dumps at the dump root and the cache files, and empties the cache index. */
			void clearCache ();

			/** @brief Indexes the cache files of the cache directory; removes the leftovers of interrupted writes. */
			void readBinaryCache ();

			/**
			 * @brief Loads the cached SPIR-V of a stage. A file that is damaged, foreign, outdated, larger than
			 * MaxBinaryCacheFileBytes, no regular file, or whose words the validator refuses is erased (compiled again).
			 * @return true when the words were loaded.
			 */
			bool checkBinaryFromCache (const AbstractShader & shader, std::vector< uint32_t > & binary) { return this->checkBinaryFromCache(binaryCacheKey(shader), binary); }

			bool checkBinaryFromCache (const BinaryCacheKey & key, std::vector< uint32_t > & binary);

			/** @brief Writes a stage's SPIR-V beside its cache file, then renames it into place. @return true also when the cache is off. */
			bool cacheShaderBinary (const AbstractShader & shader, const std::vector< uint32_t > & binary) { return this->cacheShaderBinary(binaryCacheKey(shader), binary); }

			bool cacheShaderBinary (const BinaryCacheKey & key, const std::vector< uint32_t > & binary);

			/** @brief Writes a stage's source to the dump directory (or the sub-directory). @return true also when dumps are off. */
			bool dumpShaderSourceCode (const AbstractShader & shader, const char * subDirectory);

			/** @brief The dump path of a stage: "<name>_<hash>.<extension>". */
			[[nodiscard]]
			std::filesystem::path generateShaderDumpFilepath (const AbstractShader & shader, const char * subDirectory) const;

			/** @brief The cache path of a stage: "<name>_<hash>.bin", the name kept to letters, digits and '-'. */
			[[nodiscard]]
			std::filesystem::path generateShaderBinaryCacheFilepath (const AbstractShader & shader) const { return this->generateShaderBinaryCacheFilepath(binaryCacheKey(shader)); }

			[[nodiscard]]
			std::filesystem::path generateShaderBinaryCacheFilepath (const BinaryCacheKey & key) const;

			/** @brief The file-name form of a stage name: letters, digits and '-' only (others become '-'), at most 96 characters. */
			[[nodiscard]]
			static std::string fileStem (const std::string & shaderName);

			/** @brief The source hash named by a cache file name; 0 when the name has not the form "<stem>_<decimal>.<extension>". */
			[[nodiscard]]
			static uint64_t extractHashFromFilepath (const std::filesystem::path & filepath) noexcept;

			/** @brief The number of modules made from generated stages (all devices). */
			[[nodiscard]]
			size_t moduleCount () const;

			/** @brief The number of indexed cache files. */
			[[nodiscard]]
			size_t binaryCacheIndexSize () const;

			[[nodiscard]]
			const std::filesystem::path & binaryCacheDirectory () const noexcept { return m_binaryCacheDirectory; }

			[[nodiscard]]
			const std::filesystem::path & dumpDirectory () const noexcept { return m_dumpDirectory; }

		private:

			/** @brief The SPIR-V of a stage kept for the run, and whether it came from the cache file. */
			struct KnownBinary
			{
				std::vector< uint32_t > words;
				bool fromCache{false};
			};

			/** @brief Device, source hash, and the specialization of a module (empty for the shared one). */
			using ModuleKey = std::tuple< const Vulkan::Device *, uint64_t, std::string >;

			bool onInitialize () override;

			bool onTerminate () override;

			/** @brief Makes and creates a module from SPIR-V. nullptr (traced) on failure. */
			[[nodiscard]]
			std::shared_ptr< Vulkan::ShaderModule > createModule (const std::shared_ptr< Vulkan::Device > & device, ShaderType type, const std::vector< uint32_t > & binary, const std::map< uint32_t, bool > & constants, const std::string & name) const;

			/** @brief The SPIR-V of a generated stage: from memory, the cache or glslang; fromCache says whether glslang was skipped. */
			bool obtainBinary (const AbstractShader & shader, const char * dumpSubDirectory, std::vector< uint32_t > & binary, bool & fromCache);

			/** @brief Forgets a stage's binary (kept in memory and in the cache), so that the next request compiles it. */
			void discardBinary (const AbstractShader & shader);

			/** @brief The module of a stage with the given specialization, made once per key, one maker at a time per key. */
			[[nodiscard]]
			std::shared_ptr< Vulkan::ShaderModule > moduleFor (const std::shared_ptr< Vulkan::Device > & device, const AbstractShader & shader, const char * dumpSubDirectory, const std::map< uint32_t, bool > & constants);

			PrimaryServices & m_primaryServices;
			mutable std::mutex m_mutex;
			std::condition_variable m_keyReleased;
			std::set< ModuleKey > m_keysInProgress;
			std::set< uint64_t > m_hashesInProgress;
			std::map< ModuleKey, std::shared_ptr< Vulkan::ShaderModule > > m_modules;
			std::map< uint64_t, KnownBinary > m_binaries;
			std::map< uint64_t, std::filesystem::path > m_binaryCacheIndex;
			std::filesystem::path m_dumpDirectory;
			std::filesystem::path m_binaryCacheDirectory;
			std::unique_ptr< GLSLCompiler > m_compiler;
			uint32_t m_targetAPIVersion{0x402000};
			bool m_showInformation{false};
			bool m_showSourceCode{false};
			bool m_sourceDumpsEnabled{false};
			bool m_binaryCacheEnabled{false};
	};
}
