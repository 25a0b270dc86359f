#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "Types.hpp"

namespace Ovl::Tessaline
{
	/** @brief The outcome of one GLSL to SPIR-V compilation. */
	struct CompilationResult
	{
		/** @brief The steps of a compilation; a failure names the step it stopped at. */
		enum class Step : uint8_t
		{
			Setup,
			Preprocessing,
			Parsing,
			Linking,
			Done
		};

		Step step{Step::Setup};
		/** @brief The SPIR-V words; empty on failure. */
		std::vector< uint32_t > words;
		/** @brief The source glslang read last: the preprocessed text without empty lines from parsing on (line numbers refer to it). */
		std::string source;
		/** @brief glslang's information log of the failed step. */
		std::string log;
		/** @brief The messages of the SPIR-V translation, if any. */
		std::string translationMessages;

		[[nodiscard]]
		bool succeeded () const noexcept { return step == Step::Done; }
	};

	/**
	 * @brief Compiles GLSL to SPIR-V with glslang for a Vulkan target: preprocess, drop the empty lines, parse, link
	 * and translate, without optimisation or debug information.
	 * @note Any thread may compile at any time: each compilation owns its glslang objects. The glslang process is
	 * started by the first compiler and stopped with the last one; a compiler whose start of it failed holds no share
	 * (isProcessReady() is false) and must not compile.
	 */
	class GLSLCompiler final
	{
		public:

			/** @brief Vulkan 1.2, the highest target: later versions are compiled for it. */
			static constexpr uint32_t HighestTargetAPIVersion{0x402000};

			/** @param targetAPIVersion A Vulkan version number; variant and patch are dropped, anything past 1.2 counts as 1.2. */
			explicit GLSLCompiler (uint32_t targetAPIVersion = HighestTargetAPIVersion);

			GLSLCompiler (const GLSLCompiler & copy) = delete;
			GLSLCompiler (GLSLCompiler && other) = delete;
			GLSLCompiler & operator= (const GLSLCompiler & copy) = delete;
			GLSLCompiler & operator= (GLSLCompiler && other) = delete;

			~GLSLCompiler ();

			/** @brief Whether glslang's process was started for this compiler (false when glslang refused to start it). */
			[[nodiscard]]
			bool isProcessReady () const noexcept { return m_processReady; }

			/** @brief Makes the next compiler built in this process fail to start glslang's process, as glslang would. Any thread. */
			static void failNextProcessStartForTesting () noexcept;

			/** @brief The stored target: min(version & 0x1FFFF000, 0x402000). */
			[[nodiscard]]
			static uint32_t clampTargetAPIVersion (uint32_t version) noexcept { return std::min(version & 0x1FFFF000U, HighestTargetAPIVersion); }

			[[nodiscard]]
			uint32_t targetAPIVersion () const noexcept { return m_targetAPIVersion; }

			/** @brief "vk1.1-spv1.3" below Vulkan 1.2, "vk1.2-spv1.5" otherwise. */
			[[nodiscard]]
			const char * targetLabel () const noexcept;

			/** @brief A hash of glslang's version, its SPIR-V generator version, the target label and the engine version. */
			[[nodiscard]]
			uint64_t toolchainIdentity () const;

			/** @brief glslang's GLSL version text. */
			[[nodiscard]]
			static std::string glslVersionString ();

			/** @brief Compiles one stage's source. ShaderType::None is refused at the set-up step. */
			[[nodiscard]]
			CompilationResult compile (ShaderType type, const std::string & source) const;

			/**
			 * @brief Checks SPIR-V words that come from outside (a cache file) before a driver sees them: the header (magic,
			 * a version no later than the target's, a bound), then SPIRV-Tools' validator for the target's Vulkan
			 * environment. @return Whether they form a valid module; otherwise the first reason is in failure. Any thread.
			 */
			[[nodiscard]]
			bool validate (std::span< const uint32_t > words, std::string & failure) const;

			/** @brief The text without empty lines: of two line feeds in a row the second is dropped. */
			[[nodiscard]]
			static std::string squeezeEmptyLines (const std::string & text);

			/**
			 * @brief The numbered listing of a source with each compiler message under the line it names (glslang's
			 * "SEVERITY: string:line: message" lines); the messages without a place follow the listing.
			 */
			[[nodiscard]]
			static std::string annotatedListing (const std::string & source, const std::string & log);

		private:

			uint32_t m_targetAPIVersion;
			bool m_processReady{false};
	};
}
